#include "options/evaluate.h"

#include <vector>

#include "options/command_line.h"
#include "options/include_name.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/message_log.h"
#include "output/messages.h"
#include "platform/platform.h"

namespace {

constexpr int32_t MaxFileSize = 2147483647;

void RequireValues() {
  for (uint8_t id : {idSETIP, idADDIP, idEND, idMAGIC, idSTOPB, idSTOPE, idSTOPM, idGOTO, idNAME, idPASLEN,
                     idMACRO, idMAX, idMIN, idYARA, idCLAM, idJSON, idFIXED, idCLEAN, idPAGE}) {
    RequireValue(id);
  }
}

void CheckExclusivePairs() {
  static constexpr uint8_t Pairs[][2] = {
      {idADDIP, idSETIP}, {idADDIP, idGOTO}, {idADDIP, idEND}, {idEND, idGOTO}, {idEND, idSETIP},
      {idGOTO, idSETIP},  {idBIN, idBIT},    {idBIN, idEXT},   {idBIN, idDIFF},
  };
  for (const auto& pair : Pairs) CheckExclusive(pair[0], pair[1]);
  // A rule file, the JSON report, the page and the clean set's verdict are output too, and PASLEN
  // sets the signature's length in them: these pairs leave a run nothing to write, or a length
  // nothing to use, only without one.
  if (IsOn(idYARA) || IsOn(idCLAM) || IsOn(idJSON) || IsOn(idPAGE) || IsOn(idCLEAN)) return;
  CheckExclusive(idNOPAS, idNOCON);
  CheckExclusive(idNOPAS, idPASLEN);
}

// On POSIX an argument such as "/nonexistent/a.exe" is a path whose first
// directory is missing, not the switch NONE: it is an option only when it
// names an option that takes a value ("/NAMEsigs/x.inc", "/OUT/dev/null").
void RefuseMistypedPaths() {
  for (uint8_t i = 1; i <= OptionArgCount(); ++i) {
    Text directory = MissingRootDirectory(OptionArgument(i));
    if (directory.empty()) continue;
    bool takesValue = false;
    for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
      takesValue = takesValue || (TakesValue(id) && ArgumentNamesKeyword(OptionArgument(i), Keyword(id)));
    }
    if (!takesValue) AbortRun(cat("No such directory: ", ShownName(directory)));
  }
}

// A mistyped option would otherwise be dropped in silence and the run go on without it.
void RefuseUnknownOptions() {
  std::vector<Text> keywords = {"?", "h"};
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    if (!IsReservedOption(id)) keywords.push_back(Keyword(id));
  }
  Text unknown = FirstUnknownOption(keywords);
  if (unknown.empty()) return;
  // The DOS text form keeps its exact lines; the native one suggests an option.
  Text meant = NativeText() ? SuggestedOption(unknown, keywords) : Text();
  if (meant.empty()) AbortRun(cat("Unknown option \"", ShownName(unknown), "\""));
  ShowErrorLine(cat("Unknown option \"", ShownName(unknown), "\""));
  AbortRun(cat("Did you mean ", meant, "?"));
}

void CheckNoConsole() {
  if (IsOn(idNOCON) && OutputRedirected()) AbortRun("What the heck you want to redirect?");
}

void ReadMagicNumber() {
  int32_t magic = 0;
  ReadRangeValue(idMAGIC, magic, 0, 255);
  if (!IsOn(idMAGIC)) return;
  RunSettings().MagicNumber = static_cast<uint8_t>(magic);
  ShowExtended(cat("Setting magic number to [", IntToText(magic), " / ", HexByte(RunSettings().MagicNumber), "h]"));
}

void ReadEndDistance() {
  int32_t distance = OptionNumber(Keyword(idEND));
  // The most negative number has no positive twin and stays as it is.
  RunSettings().EndDistance = distance < 0 ? wrapNeg(distance) : distance;
}

void ReadStopValues() {
  ReadMinValue(idSTOPB, RunSettings().StopBytes, 1);
  ReadMinValue(idSTOPE, RunSettings().StopErrors, 1);
  ReadMinValue(idSTOPM, RunSettings().StopMatches, 1);
  ReadMinValue(idGOTO, RunSettings().GotoPosition, 0);
}

void ReadSizeLimits() {
  RunSettings().MinSize = 0;
  RunSettings().MaxSize = MaxFileSize;
  ReadMinValue(idMIN, RunSettings().MinSize, 0);
  ReadMinValue(idMAX, RunSettings().MaxSize, 0);
  if (RunSettings().MinSize > RunSettings().MaxSize) AbortRun("The minimum size is larger then the maximum size.");
}

void ReadPascalLength() {
  int32_t length = 0;
  ReadMinValue(idPASLEN, length, 1);
  if (!IsOn(idPASLEN)) return;
  ShowExtended(cat("Setting Pascal file length to [", IntToText(length), " / ",
                   HexByte(static_cast<uint8_t>(length & 0xFF)), "h]"));
  RunSettings().PascalLimit = length;
}

void ReadPascalName() {
  Text name;
  ReadTextValue(idNAME, name, Text::npos);  // a file name reaches the file system whole
  if (!IsOn(idNAME)) return;
  ShowExtended(cat("Setting Pascal filename to ", ShownName(name)));
  SetPascalName(name);
}

// Turns `derived` on when `cause` is on and it is still off.
void DeriveSwitch(uint8_t cause, uint8_t derived, const char* message) {
  if (IsOn(cause) && !IsOn(derived)) {
    RunSettings().Switches[derived] = true;
    ShowExtended(message);
  }
}

void DeriveSwitches() {
  DeriveSwitch(idDIFF, idNOPAS, "Disabling output of pascal file in difference mode");
  DeriveSwitch(idBIN, idNODIS, "Disabling disassembly in binary mode");
  if (IsOn(idFILL) && !IsOn(idDIFF)) {
    RunSettings().Switches[idFILL] = false;
    ShowExtended("Fill works only with difference mode");
  }
  DeriveSwitch(idBIT, idNOPAS, "Pascal output is disabled if bit mode is used");
}

void RedirectOutput() {
  Text name;
  ReadTextValue(idOUT, name, Text::npos);
  if (!IsOn(idOUT)) return;
  // Refused like an existing include file: the report would otherwise go to
  // standard output while the run looks as if it did what was asked.
  if (!CanWriteFile(name, IsOn(idOOVER))) AbortRun(cat("The output file ", ShownName(name), " already exists."));
  ShowExtended(cat("Saving output to the file \"", ShownName(name), "\"."));
  CloseOutHandle();
  OpenHandle(name, IsOn(idOOVER));
}

}  // namespace

bool OutputRedirected() { return !platform::StdoutIsTerminal() && platform::StdinIsTerminal(); }

void SetSwitches() {
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) RunSettings().Switches[id] = IsOptionGiven(Keyword(id));
  Messages().ExtendedOutput = IsOn(idEXT);
}

void EvaluateOptions() {
  RefuseMistypedPaths();
  RefuseUnknownOptions();
  RequireValues();
  CheckExclusivePairs();
  CheckNoConsole();
  ReadRangeValue(idSETIP, RunSettings().IPValue, 0, 65535);
  ReadRangeValue(idADDIP, RunSettings().IPValue, -65534, 65535);
  ReadMagicNumber();
  ReadEndDistance();
  ReadStopValues();
  ReadSizeLimits();
  ReadPascalLength();
  ReadPascalName();
  ReadTextValue(idMACRO, RunSettings().MacroText, 255);
  ReadTextValue(idYARA, RunSettings().YaraFileName, Text::npos);
  ReadTextValue(idCLAM, RunSettings().ClamFileName, Text::npos);
  ReadTextValue(idRULE, RunSettings().RuleName, 255);
  ReadMinValue(idFIXED, RunSettings().FixedFloor, 0);
  ReadTextValue(idCLEAN, RunSettings().CleanSetName, Text::npos);
  DeriveSwitches();
  RedirectOutput();
}

void ApplySwitchOffs() {
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    // JSON is named on the command line only and "/JSON-" sends it to standard
    // output: its trailing "-" is a value, never a switch-off.
    if (id == idJSON) continue;
    if (IsSwitchedOff(Keyword(id))) RunSettings().Switches[id] = false;
  }
  Messages().ExtendedOutput = IsOn(idEXT);
}

void EchoCommandLine() {
  Text echo = "Commandline:";
  // A counter wider than the count, which may be 255.
  for (unsigned i = 1; i <= OptionArgCount(); ++i) {
    echo += cat(" ", ShownName(OptionArgument(static_cast<uint8_t>(i))));
  }
  // Written whole, however long: the message line's cut does not apply.
  OutWrite(Bullet() + echo);
  LogMessage(echo);
  ShowNewLine();
  ShowExtended(Separator());
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    if (IsOn(id)) ShowOptionLine(id);
  }
  ShowExtended(Separator());
}
