/*
 * Turns the account into one ordered JSON object, dumps it to text and hands that text to the
 * caller's function in pieces. The agreeing ranges take another way: the object holds an empty
 * array in their place, and the ranges are written between its brackets as they are read. This
 * depends on the exact form of the dumped text, so field names, field order and the compact dump
 * belong together.
 */
#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include "output/cp437.h"
#include "report/account_text.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

Json TextList(const std::vector<Text>& texts) {
  Json list = Json::array();
  for (const Text& text : texts) list.push_back(Utf8(text));
  return list;
}

// Names and the arguments as typed: their UTF-8 characters as they are.
Json NameList(const std::vector<Text>& names) {
  Json list = Json::array();
  for (const Text& name : names) list.push_back(NameAsUtf8(name));
  return list;
}

// Converts just a value that is there; a missing one becomes null, so the key stays in the object
// whatever the run reached.
template <typename T, typename Convert>
Json OrNull(const std::optional<T>& value, Convert convert) {
  return value ? Json(convert(*value)) : Json(nullptr);
}

Json OptionsJson(const std::vector<OptionInForce>& options) {
  Json object = Json::object();
  // The keyword is the key, so if one came twice the later value would replace the earlier one.
  for (const OptionInForce& option : options) {
    std::visit(
        [&](const auto& value) {
          using V = std::decay_t<decltype(value)>;
          // Text needs converting to UTF-8 first; the other alternatives go in directly and keep
          // their own JSON type.
          if constexpr (std::is_same_v<V, Text>) {
            object[Utf8(option.keyword)] = NameAsUtf8(value);
          } else {
            object[Utf8(option.keyword)] = value;
          }
        },
        option.value);
  }
  return object;
}

Json EntryJson(const EntryPoint& entry) {
  return Json{{"form", Utf8(entry.form)}, {"address", Utf8(entry.address)}, {"position", entry.position}};
}

// The number is passed in counted from 1, and an empty digest is written as null rather than as an
// empty string.
Json FileJson(const FileAccount& file, size_t number) {
  Json steps = Json::array();
  for (const MacroStep& step : file.macroSteps) {
    steps.push_back(Json{{"command", Utf8(step.command)}, {"from", step.from}, {"to", step.to}});
  }
  return Json{{"number", number},
              {"name", NameAsUtf8(file.name)},
              {"size", file.size},
              {"sha256", file.sha256.empty() ? Json(nullptr) : Json(file.sha256)},
              {"kind", OrNull(file.kind, Utf8)},
              {"entry", OrNull(file.entry, EntryJson)},
              {"macro_steps", steps},
              {"start", OrNull(file.start, [](int32_t v) { return v; })}};
}

// The agreeing ranges stand in the report's text as an empty array, filled in
// as the text is written.
const std::string_view AgreeingField = "\"agreeing\":[]";

// Leaves the agreeing array empty on purpose: WriteAroundRanges looks for it and fills it in.
// Putting ranges in here would stop that search from finding its place.
Json ComparisonJson(const ComparisonAccount& comparison) {
  Json counts{{"equal", comparison.equal},
              {"bit_equal", comparison.bitEqual},
              {"mismatches", comparison.mismatches},
              {"hits", comparison.hits},
              {"first_equal", OrNull(comparison.firstEqual, [](int32_t v) { return v; })}};
  return Json{{"total", comparison.total},
              {"compared", comparison.compared},
              {"agreeing", Json::array()},
              {"counts", counts}};
}

Json SignatureJson(const SignatureAccount& signature) {
  Json files = Json::array();
  for (const std::vector<uint8_t>& bytes : signature.fileBytes) files.push_back(HexBytes(bytes));
  // The span is the mask's length, so mask and value are strings over that many positions, with
  // one more string per file for the bytes kept.
  return Json{{"span", signature.mask.size()},
              {"bit_mode", signature.bitMode},
              {"mask", HexBytes(signature.mask)},
              {"value", HexBytes(signature.value)},
              {"file_bytes", files}};
}

Json WrittenFileJson(const WrittenFile& file) {
  return Json{{"role", Utf8(file.role)},
              {"name", NameAsUtf8(file.name)},
              {"written", file.written},
              {"exact", OrNull(file.exact, [](bool v) { return v; })},
              {"first_position", file.firstPosition},
              {"positions", file.positions},
              {"agreeing", OrNull(file.agreeing, [](int32_t v) { return v; })},
              {"fixed", OrNull(file.fixed, [](int32_t v) { return v; })},
              {"fixed_counted", OrNull(file.fixedCounted, [](int32_t v) { return v; })},
              {"partial", OrNull(file.partial, [](int32_t v) { return v; })},
              {"reasons", TextList(file.reasons)}};
}

Json CleanSetJson(const CleanSetAccount& clean) {
  // The last field tells two cases apart: null when the ClamAV signature wasn't tried, an empty
  // array when it was tried and matched nothing.
  return Json{{"name", NameAsUtf8(clean.name)},
              {"checked", clean.checked},
              {"matched", NameList(clean.matched)},
              {"other_kind", clean.otherKind},
              {"empty", clean.empty},
              {"unreadable", clean.unreadable},
              {"links", clean.links},
              {"special", clean.special},
              {"compared_files", NameList(clean.comparedFiles)},
              {"clamav_matched", clean.clamavTried ? NameList(clean.clamavMatched) : Json(nullptr)}};
}

// Writes the ranges as the JSON dump writes an array of pairs, in pieces of
// about 64 KiB.
void WriteRanges(const RangeList& ranges, const std::function<void(std::string_view)>& write) {
  std::string piece;
  RangeList::Range range;
  RangeList::Reader reader(ranges);
  for (bool first = true; reader.next(range); first = false) {
    // The comma goes before a range, not after it, so none is left over at the end and the joint
    // between two pieces needs no special case. Ranges 1 to 4 and 9 to 9 give "[1,4],[9,9]".
    if (!first) piece += ',';
    piece += '[';
    piece += std::to_string(range.first);
    piece += ',';
    piece += std::to_string(range.last);
    piece += ']';
    // Tested after a whole range, so a piece may run a little over 65536 bytes but doesn't split a
    // range.
    if (piece.size() >= (1 << 16)) {
      write(piece);
      piece.clear();
    }
  }
  // Hands over what is left, which is an empty piece when there were no ranges or the last one
  // filled a piece.
  write(piece);
}

// The report's text around its agreeing ranges. A JSON text holds a quote
// outside its strings only, so the first empty agreeing array after the key
// of the comparison is the comparison's.
void WriteAroundRanges(const std::string& text, const ComparisonAccount* comparison,
                       const std::function<void(std::string_view)>& write) {
  // Without a comparison the field is null and there is nothing to fill in, so the text goes out
  // in one piece.
  size_t at = comparison == nullptr ? std::string::npos : text.find("\"comparison\":{");
  if (at != std::string::npos) at = text.find(AgreeingField, at);
  if (at == std::string::npos) {
    write(text);
    return;
  }
  // The index of the closing bracket. The field is 13 characters long, so found at 100 it gives
  // 112: the first piece ends with "[", the ranges follow, and the rest begins with "]".
  size_t opened = at + AgreeingField.size() - 1;
  write(std::string_view(text).substr(0, opened));
  WriteRanges(comparison->agreeing, write);
  write(std::string_view(text).substr(opened));
}

std::string JsonReportText(const RunAccount& account) {
  Json files = Json::array();
  for (size_t i = 0; i < account.files.size(); ++i) files.push_back(FileJson(account.files[i], i + 1));
  Json written = Json::array();
  for (const WrittenFile& file : account.writtenFiles) written.push_back(WrittenFileJson(file));
  // The fields are dumped in the order given here. The comparison must stay in this object under
  // this key, as the ranges are placed by searching for it.
  Json report{{"format", "varnoxel-report"},
              {"format_version", 1},
              {"program", Json{{"name", "Varnoxel"}, {"version", Utf8(account.version)}}},
              {"arguments", NameList(account.arguments)},
              {"options", OptionsJson(account.options)},
              {"kind", OrNull(account.kind, Utf8)},
              {"files", files},
              {"comparison", OrNull(account.comparison, ComparisonJson)},
              {"signature", OrNull(account.signature, SignatureJson)},
              {"written_files", written},
              {"clean_set", OrNull(account.cleanSet, CleanSetJson)},
              {"messages", TextList(account.messages)},
              {"exit_code", account.exitCode},
              {"interrupted", OrNull(account.interrupted, Utf8)}};
  // Dumped without indentation, because the search for the empty array expects no spaces. The dump
  // throws on a string that isn't valid UTF-8, so a text added to the report has to be converted
  // first.
  return report.dump() + "\n";
}

}  // namespace

void WriteJsonReportText(const RunAccount& account, const std::function<void(std::string_view)>& write) {
  // The pieces are views into the report's text, a temporary that lives until this call ends, or
  // into a buffer that is cleared and reused. The function given must use or copy a piece before
  // it returns.
  WriteAroundRanges(JsonReportText(account), account.comparison ? &*account.comparison : nullptr, write);
}

}  // namespace report
