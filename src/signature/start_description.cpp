/*
 * Builds the texts that tell a reader how a run was started and on which files. StartDescription
 * words the start for reading, and OptionsText gives the same settings as switches; both ask
 * MacroRuns, so a macro that was skipped is named in neither. The functions only read the run and
 * return new text.
 */
#include "signature/start_description.h"

namespace signature {

// SETIP and ADDIP leave the macro active, since they only change where it begins; an empty macro
// text means there is none.
bool MacroRuns(const SignatureRun& run) {
  return !run.macro.empty() && run.start.source != StartSource::Goto && run.start.source != StartSource::End;
}

Text StartDescription(const SignatureRun& run) {
  Text text;
  Text value = std::to_string(run.start.value);
  switch (run.start.source) {
    case StartSource::Entry:
      text = "entry point";
      break;
    case StartSource::Goto:
      text = Text("GOTO ") + value;
      break;
    case StartSource::End:
      text = Text("END ") + value;
      break;
    case StartSource::SetIp:
      text = Text("SETIP ") + value;
      break;
    case StartSource::AddIp:
      text = Text("ADDIP ") + value;
      break;
  }
  if (MacroRuns(run)) text += Text(", MACRO ") + run.macro;
  if (run.dosPartOnly) text += ", NONE";
  return text;
}

Text StartPositions(const SignatureRun& run) {
  Text text;
  // The separator depends on the text so far, so the first entry gets none and an empty file list
  // gives an empty text.
  for (const ComparedFile& file : run.files) text += (text.empty() ? "" : ", ") + std::to_string(file.startPosition);
  return text;
}

Text FileNames(const SignatureRun& run) {
  Text text;
  for (const ComparedFile& file : run.files) text += (text.empty() ? "" : ", ") + file.baseName;
  return text;
}

Text OptionsText(const SignatureRun& run) {
  Text value = std::to_string(run.start.value);
  Text text;
  switch (run.start.source) {
    case StartSource::Entry:
      // The entry point is the default and has no switch, so a plain run yields an empty text.
      break;
    case StartSource::Goto:
      text = "/GOTO" + value;
      break;
    case StartSource::End:
      text = "/END" + value;
      break;
    case StartSource::SetIp:
      text = "/SETIP" + value;
      break;
    case StartSource::AddIp:
      text = "/ADDIP" + value;
      break;
  }
  // Puts a space only between options: SETIP 3 with macro j gives "/SETIP3 /MACROj".
  auto add = [&text](const Text& option) { text += (text.empty() ? "" : " ") + option; };
  if (MacroRuns(run)) add("/MACRO" + run.macro);
  if (run.dosPartOnly) add("/NONE");
  if (run.bitMode) add("/BIT");
  return text;
}

Text WithLineEnds(std::string_view text, std::string_view lineEnd) {
  if (lineEnd == "\n") return Text(text);
  Text converted;
  // The extra sixteenth is only an estimate of the growth; the text still grows if the line ends
  // need more.
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      converted += lineEnd;
    } else {
      converted += c;
    }
  }
  return converted;
}

}  // namespace signature
