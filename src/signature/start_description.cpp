#include "signature/start_description.h"

namespace signature {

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
  for (const ComparedFile& file : run.files) text += (text.empty() ? "" : ", ") + std::to_string(file.startPosition);
  return text;
}

Text FileNames(const SignatureRun& run) {
  Text text;
  for (const ComparedFile& file : run.files) text += (text.empty() ? "" : ", ") + file.name;
  return text;
}

}  // namespace signature
