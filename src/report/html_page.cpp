/*
 * Builds the run's page as one string, from the account alone: helpers turn texts and numbers into
 * escaped pieces, section builders wrap them in markup, and HtmlPageText joins the sections in
 * reading order. A section with nothing to show gives an empty string, so the caller joins without
 * testing. Texts of the run are escaped where they enter the markup, because the cell and table
 * helpers insert their content as it is. The map and the listing walk the same states and share
 * the byte cells, so offsets and file numbers agree between them. The inline script works through
 * ids and data attributes that the section builders write, so both sides have to change together.
 */
#include "report/html_page.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "output/cp437.h"
#include "report/account_text.h"
#include "signature/signature_span.h"

namespace report {
namespace {

// Positions per row of the map: a long span folds into rows of this many.
constexpr size_t CellsPerRow = 16;

// How the page shows a position's state: its name (data-state, the class), a
// symbol that tells the states apart without colour, and what it means.
struct StateLook {
  // Also the tail of the CSS class: "past-end" needs the rule .s-past-end in Style, or its cells
  // lose their colour. The legend inserts the three texts unescaped, so they must hold no markup
  // characters.
  const char* name;
  const char* symbol;
  const char* meaning;
};

// In the order of PositionState.
constexpr StateLook Looks[] = {
    {"kept", "=", "every file agrees; the signature tests it"},
    {"operand", "o", "every file agrees, but /OPER released it as an operand byte"},
    {"differing", "x", "the files differ"},
    {"cut", "/", "after the end of the code (/FUNC): not compared"},
    {"past-end", "-", "past the end of a file"},
    {"not-compared", ".", "not compared: a stop option ended the comparison before it"},
};

// The pieces in order, however long (a message's cat cuts at 255 characters).
template <typename... Pieces>
std::string Joined(const Pieces&... pieces) {
  // The fold appends from left to right, and a piece must convert to a string view, so numbers go
  // through Number first. The result owns its characters, so temporary pieces may end with the
  // call's expression.
  std::string joined;
  (joined.append(std::string_view(pieces)), ...);
  return joined;
}

// Indexes without a range check: a state added to PositionState needs its entry at the same place
// in Looks, or this reads the wrong look or past the table.
const StateLook& LookOf(PositionState state) { return Looks[static_cast<size_t>(state)]; }

// Colours of the Okabe-Ito palette, told apart by colour-blind readers too;
// each state also has its symbol, and the released and cut ones a pattern.
const char* const Style = R"(
:root{--kept:#009E73;--operand:#56B4E9;--differing:#D55E00;--cut:#CC79A7;--past:#BBBBBB;--none:#F0E442}
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;margin:1.5em auto;max-width:75em;padding:0 1em;color:#111;background:#fff}
h1{font-size:1.5em;margin:.2em 0}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}h3{font-size:1em}
table{border-collapse:collapse;margin:.4em 0}th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#f3f3f3}code,pre,.mono{font-family:ui-monospace,"DejaVu Sans Mono",Consolas,monospace}
.files td{white-space:nowrap}.files td.wide{white-space:normal;word-break:break-all}.exit{font-size:1.1em;font-weight:bold}.exit.fail{color:#A33}
pre{background:#f6f6f6;border:1px solid #ddd;padding:.6em;overflow:auto;white-space:pre-wrap;word-break:break-all}
.map{font:12px/1 ui-monospace,"DejaVu Sans Mono",Consolas,monospace}
.map td,.map th{border:1px solid #fff;padding:0;width:2.3em;height:1.8em;text-align:center;vertical-align:middle}
.map th{background:#fff;font-weight:normal;color:#555;padding:0 .5em;width:auto;text-align:right}
.map tr.bytes td{color:#333}.map tr.bytes:last-child td{padding-bottom:.3em}
.map tr.cells td{font-weight:bold;cursor:default}
.s-kept{background:var(--kept);color:#fff}
.s-operand{background:radial-gradient(circle,#fff 18%,transparent 22%) 0 0/6px 6px,var(--operand);color:#000}
.s-differing{background:var(--differing);color:#fff}
.s-cut{background:repeating-linear-gradient(45deg,var(--cut) 0 3px,#fff 3px 5px);color:#000}
.s-past-end{background:var(--past);color:#000}
.s-not-compared{background:var(--none);color:#000}
.map tr.cells td:hover,.map tr.cells td:focus{outline:2px solid #000}
.legend td{padding:2px 8px}.legend td.sw{width:2em;text-align:center;font-weight:bold}
#detail{white-space:pre-line;border:1px solid #ccc;padding:.4em;min-height:3em;background:#fafafa;position:sticky;top:0}
.listing td{padding:0 6px}.state{font-weight:bold}
button{margin:.2em 0}
)";

// Shows the detail of a cell pointed at, and copies a rule; does nothing
// where a feature is missing (the page reads the same without it).
const char* const Script = R"(
(function(){
var d=document.getElementById('detail');
if(d){d.hidden=false;
var show=function(e){var c=e.target.closest?e.target.closest('td[data-offset]'):null;if(c)d.textContent=c.getAttribute('title');};
document.addEventListener('mouseover',show);document.addEventListener('focusin',show);}
Array.prototype.forEach.call(document.querySelectorAll('button[data-copy]'),function(b){
b.hidden=false;b.addEventListener('click',function(){
var t=document.getElementById(b.getAttribute('data-copy')).textContent;
try{navigator.clipboard.writeText(t).then(function(){b.textContent='Copied';},function(){});}catch(x){}});});
})();
)";

// A text of the run (code page 437 bytes), escaped.
std::string Shown(const Text& text) { return HtmlEscaped(Utf8(text)); }
// A name or a value as typed (its UTF-8 characters as they are), escaped.
std::string ShownName(const Text& name) { return HtmlEscaped(NameAsUtf8(name)); }

// Takes a signed 64-bit value; callers with a size_t cast it first, and Joined accepts the
// resulting text where it would refuse a number.
std::string Number(int64_t value) { return std::to_string(value); }

// Digits come out lowest first and are put in front: 300 gives C, then 2, then 1, so "12Ch". The
// value is taken as unsigned, so the shift ends for a negative one too, which shows as its 64-bit
// two's complement.
std::string Hex(int64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  auto v = static_cast<uint64_t>(value);
  // Runs once before testing, so that zero gives "0h" and not a bare "h".
  do {
    hex.insert(hex.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return hex + "h";
}

// Inserts the content as markup, so a text of the run must be escaped by the caller; this is what
// lets callers pass tags and references such as &ndash; through.
std::string Cell(const std::string& content) { return "<td>" + content + "</td>"; }
// A cell whose long content may break anywhere (a name, a digest).
std::string WideCell(const std::string& content) { return "<td class=\"wide\">" + content + "</td>"; }

// The names go in unescaped and callers pass literals. Their number and order must match the cells
// the caller writes in its rows.
std::string HeaderRow(std::initializer_list<const char*> names) {
  std::string row = "<tr>";
  for (const char* name : names) row += Joined("<th>", name, "</th>");
  return row + "</tr>\n";
}

// The way from the entry to the start: each macro step, where it went.
std::string WalkText(const FileAccount& file) {
  // Steps are parted by commas, as in "X 5&rarr;20, Y 20&rarr;32" for two steps. Without steps the
  // cell gets a dash, so it isn't left blank.
  std::string walk;
  for (const MacroStep& step : file.macroSteps) {
    if (!walk.empty()) walk += ", ";
    walk += Joined(Shown(step.command), " ", Number(step.from), "&rarr;", Number(step.to));
  }
  return walk.empty() ? "&ndash;" : walk;
}

std::string FilesTable(const RunAccount& account) {
  std::string table = "<table class=\"files\">\n";
  table += HeaderRow({"#", "Name", "Kind", "Size", "SHA-256", "Entry", "Walk", "Start"});
  // The number shown is the index plus one, the same "#1", "#2" that the map, the cell titles and
  // the listing use for the files.
  for (size_t i = 0; i < account.files.size(); ++i) {
    const FileAccount& file = account.files[i];
    // A file may have no entry, start, kind or digest; each such cell shows a dash, which keeps
    // the row's eight cells under their eight headings.
    std::string entry = file.entry ? Joined(Shown(file.entry->form), " ", Shown(file.entry->address), " (position ",
                                         Number(file.entry->position), ")")
                                   : "&ndash;";
    std::string start = file.start ? Joined(Number(*file.start), " (", Hex(*file.start), ")") : "&ndash;";
    table += "<tr>" + Cell(Number(static_cast<int64_t>(i + 1))) + WideCell(ShownName(file.name)) +
             Cell(file.kind ? Shown(*file.kind) : "&ndash;") + Cell(Number(file.size)) +
             WideCell(file.sha256.empty() ? "&ndash;" : "<code>" + Shown(file.sha256) + "</code>") + Cell(entry) +
             Cell(WalkText(file)) + Cell(start) + "</tr>\n";
  }
  return table + "</table>\n";
}

// Tries the text first, then the number. Whatever else the variant holds reads "on" without its
// value being looked at, so a new kind of value would need its own case here.
std::string OptionValue(const OptionInForce& option) {
  if (const auto* text = std::get_if<Text>(&option.value)) return "<code>" + ShownName(*text) + "</code>";
  if (const auto* number = std::get_if<int64_t>(&option.value)) return Number(*number);
  return "on";
}

std::string OptionsSection(const RunAccount& account) {
  std::string section = "<h3>Options</h3>\n<p>Command line: <code>";
  // The arguments are escaped one by one and joined with single spaces, which are display
  // separators and not part of the arguments.
  for (size_t i = 0; i < account.arguments.size(); ++i) {
    if (i > 0) section += ' ';
    section += ShownName(account.arguments[i]);
  }
  section += "</code></p>\n";
  // The command line is shown even when no option is in force; just the table is left out.
  if (account.options.empty()) return section;
  section += "<table class=\"options\">\n" + HeaderRow({"Option", "Value"});
  for (const OptionInForce& option : account.options) {
    section += "<tr>" + Cell(Joined("/", Shown(option.keyword))) + Cell(OptionValue(option)) + "</tr>\n";
  }
  return section + "</table>\n";
}

std::string MessagesSection(const RunAccount& account) {
  // A nonzero exit code adds the class "fail", giving class="exit fail", which Style colours. The
  // leading space in " fail" parts the two class names.
  std::string section = Joined("<p class=\"exit", account.exitCode == 0 ? "" : " fail", "\">Exit code ",
                            Number(account.exitCode));
  // Goes inside the exit code's paragraph, which is still open here and closed on the next line.
  if (account.interrupted) section += Joined(", interrupted by ", Shown(*account.interrupted));
  section += "</p>\n";
  if (account.messages.empty()) return section;
  section += "<h3>Messages</h3>\n<ul class=\"messages\">\n";
  for (const Text& message : account.messages) section += "<li>" + Shown(message) + "</li>\n";
  return section + "</ul>\n";
}

std::string MacroSection(const RunAccount& account) {
  // No search was made, which differs from a search that found nothing: that one still gets its
  // section, with the number of candidates tried.
  if (!account.macroSearch) return "";
  const MacroSearchAccount& search = *account.macroSearch;
  std::string section = "<h3>Macro search (/MACRO?)</h3>\n<p>";
  if (search.found.empty()) {
    section += "No macro found that beats none";
  } else {
    section += Joined("Macro found: <code>", ShownName(search.found), "</code> (", Shown(search.scoreText), ")");
  }
  section += Joined(", ", Number(search.tried), " candidate(s) tried.</p>\n");
  if (search.best.empty()) return section;
  section += "<table class=\"candidates\">\n" + HeaderRow({"Rank", "Macro", "Score"});
  for (size_t i = 0; i < search.best.size(); ++i) {
    // An empty macro can stand in the ranking: it is the case of using none, and is shown as
    // "(none)" rather than as an empty code element.
    const auto& [macro, score] = search.best[i];
    section += "<tr>" + Cell(Number(static_cast<int64_t>(i + 1))) +
               Cell(macro.empty() ? "(none)" : "<code>" + ShownName(macro) + "</code>") + Cell(Shown(score)) + "</tr>\n";
  }
  return section + "</table>\n";
}

std::string ComparisonSection(const RunAccount& account) {
  if (!account.comparison) return "";
  const ComparisonAccount& c = *account.comparison;
  // Position 0 is a valid first equal position, so the test is whether the optional holds a value,
  // not whether the value is zero.
  std::string first = c.firstEqual ? Number(*c.firstEqual) : "none";
  return Joined("<h3>Comparison</h3>\n<p>", Number(c.compared), " of ", Number(c.total), " position(s) compared: ",
             Number(c.equal), " equal, ", Number(c.mismatches), " mismatch(es); the first equal position at ", first,
             ".</p>\n");
}

// Any role other than the two tested gets the ClamAV title, so a new role needs its own line here.
// The strength section and the rules section both take their titles from it.
const char* RoleTitle(const Text& role) {
  if (role == "include") return "Pascal include";
  if (role == "yara") return "YARA rule";
  return "ClamAV signature";
}

// The strength of the signature as the rule writers count it, when no rule
// file was asked for.
std::string SpanStrength(const SignatureAccount& signature) {
  std::vector<signature::PositionVerdict> verdicts;
  // Pairs mask and value by position, so the value list must be at least as long as the mask: its
  // index isn't checked.
  for (size_t i = 0; i < signature.mask.size(); ++i) verdicts.push_back({signature.mask[i], signature.value[i]});
  signature::SignatureSpan span = signature::FindSpan(verdicts);
  // Has to come before the text below, which describes a first position and a length that an empty
  // span doesn't have.
  if (span.empty()) return "<p>No position agrees: no signature.</p>\n";
  return Joined("<p>The signature: ", Shown(signature::FixedBytesText(span.fixed, span.fixedCounted)), ", ",
             Number(span.partial), " partly tested, over ", Number(span.length()), " position(s) from ",
             Number(span.first), ".</p>\n");
}

std::string StrengthSection(const RunAccount& account) {
  std::string section = "<h3>Rule strength</h3>\n";
  // Becomes true once a file carries a strength, even if that file wasn't written. The strength
  // computed from the signature itself is added just when this stays false.
  bool any = false;
  for (const WrittenFile& file : account.writtenFiles) {
    // A file without a count of fixed bytes is passed over whole, its reasons included.
    if (!file.fixed) continue;
    any = true;
    section += Joined("<p><b>", RoleTitle(file.role), "</b> <code>", ShownName(file.name), "</code>: ");
    if (file.written) {
      // Where no separate counted number is held, the fixed count stands in for it, so the text
      // gets two equal numbers. A missing partial count reads as 0 and a missing exactness as
      // approximate.
      section += Joined(Shown(signature::FixedBytesText(*file.fixed, file.fixedCounted.value_or(*file.fixed))), ", ",
                     Number(file.partial.value_or(0)), " partly tested, over ", Number(file.positions),
                     " position(s) from ", Number(file.firstPosition), ", ",
                     file.exact.value_or(false) ? "exact" : "approximate");
    } else {
      section += "not written";
    }
    section += "</p>\n";
    // Reasons are listed for written and unwritten files alike, after the paragraph has been
    // closed.
    if (file.reasons.empty()) continue;
    section += "<ul>\n";
    for (const Text& reason : file.reasons) section += "<li>" + Shown(reason) + "</li>\n";
    section += "</ul>\n";
  }
  if (!any && account.signature) section += SpanStrength(*account.signature);
  // With neither a file's strength nor a signature, the heading built above is dropped, so the
  // page shows no empty section.
  return any || account.signature ? section : "";
}

// Where each file has the byte of a position: its file position, and the
// byte when it was compared.
std::string CellTitle(const RunAccount& account, const SignatureAccount& signature, size_t at) {
  // Builds plain UTF-8 text with no escaping until the return. The offset must be below the number
  // of states, as the index isn't checked.
  const StateLook& look = LookOf(signature.states[at]);
  std::string title = Joined("Offset ", Number(static_cast<int64_t>(at)), ": ", look.name);
  for (size_t f = 0; f < account.files.size(); ++f) {
    const FileAccount& file = account.files[f];
    // The offset counts from the file's start, or from 0 if it has none. With a start of 512,
    // offset 3 gives "#1 at 515 (203h)" for the first file.
    int64_t position = file.start.value_or(0) + static_cast<int64_t>(at);
    title += Joined("\n#", Number(static_cast<int64_t>(f + 1)), " at ", Number(position), " (", Hex(position), ")");
    // Tested before the bytes: a position at or after the size lies outside the file. Inside it, a
    // byte is shown if one was kept for this offset, otherwise the position counts as not
    // compared.
    if (position >= file.size) {
      title += ": past its end";
    } else if (f < signature.fileBytes.size() && at < signature.fileBytes[f].size()) {
      title += ": " + HexBytes({signature.fileBytes[f][at]});
    } else {
      title += ": not compared";
    }
  }
  // An empty entry means there is no instruction text for this offset, and the list may be shorter
  // than the states, so both are tested. The line belongs to file 1.
  if (at < signature.instructions.size() && !signature.instructions[at].empty()) {
    title += "\n#1: " + Utf8(signature.instructions[at]);
  }
  // Escaped once, as a whole: using Shown on the parts would turn "&" into "&amp;amp;". The line
  // feeds become &#10;, which keeps the title's lines apart inside the attribute.
  return HtmlEscaped(title);
}

// File f's byte at a position as its row of the map shows it.
std::string ByteCell(const RunAccount& account, const SignatureAccount& signature, size_t f, size_t at) {
  // Makes the same three-way choice as CellTitle, in the same order, and the two must stay in
  // step: an empty cell past the end, two hexadecimal digits for a kept byte, two middle dots for
  // one not compared.
  const FileAccount& file = account.files[f];
  if (file.start.value_or(0) + static_cast<int64_t>(at) >= file.size) return "<td></td>";
  if (f < signature.fileBytes.size() && at < signature.fileBytes[f].size()) {
    return "<td>" + HexBytes({signature.fileBytes[f][at]}) + "</td>";
  }
  return "<td>&middot;&middot;</td>";
}

std::string Legend() {
  std::string legend = "<table class=\"legend\">\n";
  // Walks the table of looks itself, so a state added there appears in the legend without a change
  // here.
  for (const StateLook& look : Looks) {
    legend += Joined("<tr><td class=\"sw s-", look.name, "\">", look.symbol, "</td><td>", look.name, "</td><td>",
                  look.meaning, "</td></tr>\n");
  }
  return legend + "</table>\n";
}

std::string MapSection(const RunAccount& account) {
  // A signature without states would give an empty grid; the listing tests the same condition, so
  // map and listing appear or stay away together.
  if (!account.signature || account.signature->states.empty()) return "";
  const SignatureAccount& signature = *account.signature;
  // The detail box is written hidden and the script uncovers it, so a reader without scripts
  // doesn't see a box that stays unchanged. Its id must stay the one the script looks up.
  std::string section = Joined(
      "<section id=\"map\">\n<h2>Where the files agree</h2>\n<p>One cell per position from the start positions (",
      Number(static_cast<int64_t>(signature.states.size())),
      "), a row of bytes per file under each row of cells. Point at a cell for each file's position, its byte and "
      "the instruction of file 1 that begins there.</p>\n",
      Legend(), "<div id=\"detail\" hidden>Point at a cell.</div>\n<table class=\"map\" id=\"map-grid\">\n");
  for (size_t row = 0; row < signature.states.size(); row += CellsPerRow) {
    // The last row may be short: 40 positions give rows starting at 0, 16 and 32, and the last one
    // ends at 40 instead of 48, with 8 cells.
    size_t end = std::min(signature.states.size(), row + CellsPerRow);
    section += Joined("<tr class=\"cells\"><th>", Number(static_cast<int64_t>(row)), "</th>");
    for (size_t at = row; at < end; ++at) {
      const StateLook& look = LookOf(signature.states[at]);
      // The script finds a cell by data-offset and copies its title into the detail box. The
      // tabindex lets the keyboard reach the cell, which sets off the script's focus handler; the
      // title is already escaped by CellTitle.
      section += Joined("<td class=\"s-", look.name, "\" data-offset=\"", Number(static_cast<int64_t>(at)),
                     "\" data-state=\"", look.name, "\" tabindex=\"0\" title=\"", CellTitle(account, signature, at),
                     "\">", look.symbol, "</td>");
    }
    section += "</tr>\n";
    // Follows the row of states with one row per file over the same range of offsets, so a byte
    // stands right under its state.
    for (size_t f = 0; f < account.files.size(); ++f) {
      section += Joined("<tr class=\"bytes\"><th>#", Number(static_cast<int64_t>(f + 1)), "</th>");
      for (size_t at = row; at < end; ++at) section += ByteCell(account, signature, f, at);
      section += "</tr>\n";
    }
  }
  return section + "</table>\n</section>\n";
}

std::string ListingSection(const RunAccount& account) {
  if (!account.signature || account.signature->states.empty()) return "";
  const SignatureAccount& signature = *account.signature;
  std::string section = "<section id=\"listing\">\n<h2>Listing</h2>\n<table class=\"listing mono\">\n<tr><th>Offset</th>";
  for (size_t f = 0; f < account.files.size(); ++f) section += Joined("<th>#", Number(static_cast<int64_t>(f + 1)), "</th>");
  section += "<th>State</th><th>Instruction (#1)</th></tr>\n";
  // One row per offset, not folded as in the map, so a long span gives a long table with the same
  // byte cells.
  for (size_t at = 0; at < signature.states.size(); ++at) {
    const StateLook& look = LookOf(signature.states[at]);
    section += "<tr>" + Cell(Number(static_cast<int64_t>(at)));
    for (size_t f = 0; f < account.files.size(); ++f) section += ByteCell(account, signature, f, at);
    // The instruction list may end before the states do. The text is escaped here because Cell
    // inserts it as it is.
    std::string instruction = at < signature.instructions.size() ? Shown(signature.instructions[at]) : "";
    section += Joined("<td class=\"state\">", look.symbol, " ", look.name, "</td>", Cell(instruction), "</tr>\n");
  }
  return section + "</table>\n</section>\n";
}

std::string RulesSection(const RunAccount& account) {
  std::string section;
  for (size_t i = 0; i < account.writtenFiles.size(); ++i) {
    const WrittenFile& file = account.writtenFiles[i];
    // A file counts here when it was written and its text was kept; the others have nothing to
    // show or copy.
    if (!file.written || file.text.empty()) continue;
    // Ties the button to its text: the script reads data-copy and fetches the element with that
    // id. The number comes from the place among the written files, so a skipped file leaves a gap
    // but ids stay unique.
    std::string id = Joined("rule-", Number(static_cast<int64_t>(i + 1)));
    section += Joined("<h3>", RoleTitle(file.role), ": <code>", ShownName(file.name), "</code></h3>\n",
                   "<button type=\"button\" data-copy=\"", id, "\" hidden>Copy</button>\n<pre id=\"", id, "\">",
                   ShownName(file.text), "</pre>\n");
  }
  // The wrapper and its heading are added last, when it is known that at least one rule is shown.
  return section.empty() ? "" : "<section id=\"rules\">\n<h2>The rules as written</h2>\n" + section + "</section>\n";
}

}  // namespace

std::string HtmlEscaped(std::string_view utf8) {
  std::string out;
  // The input's size is a lower estimate: references and pictures are longer than the byte they
  // replace, and the string grows as needed.
  out.reserve(utf8.size());
  for (char c : utf8) {
    // The range tests below need the unsigned value: where char is signed, a UTF-8 byte from 0x80
    // up would be negative and pass for a control character.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += c;
        break;
      // Written as a reference so that a line end survives in an attribute value, as the cell
      // titles need; in character data it reads as an ordinary line feed.
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        break;  // line ends as LF: CR LF files show their lines once
      default:
        // Bytes of 0x80 and more fail this test and are copied, so multibyte UTF-8 characters pass
        // through whole.
        if (byte < 0x20 || byte == 0x7F) {
          // U+2400 + c (U+2421 for DEL), in UTF-8.
          char32_t picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
          // The pictures lie between U+2400 and U+2421, so three UTF-8 bytes fit them all. Escape,
          // 0x1B, becomes U+241B and is written as E2 90 9B.
          out += static_cast<char>(0xE0 | (picture >> 12));
          out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (picture & 0x3F));
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Gives the list items alone; the caller writes the list around them and leaves it out when there
// are no names.
std::string NameItems(const std::vector<Text>& names) {
  std::string items;
  for (const Text& name : names) items += "<li>" + ShownName(name) + "</li>\n";
  return items;
}

// The counts first, then every name the verdicts found: the page has room for them all.
std::string CleanSetSection(const std::optional<CleanSetAccount>& clean) {
  if (!clean) return "";
  std::string section = Joined("<h3>Clean set</h3>\n<p>", ShownName(clean->name), ": ", Number(clean->checked),
                               " checked, ", Number(static_cast<int64_t>(clean->matched.size())), " matched");
  // Pairs a count with its wording, in the order shown. Zero counts are left out below, so a set
  // with two links and nothing else unusual adds just "; 2 symbolic link(s), not followed".
  const std::pair<int64_t, const char*> counts[] = {{clean->otherKind, "of another kind"},
                                                    {clean->empty, "empty"},
                                                    {clean->unreadable, "unreadable"},
                                                    {clean->links, "symbolic link(s), not followed"},
                                                    {clean->special, "device(s) or pipe(s), not opened"}};
  for (const auto& [count, what] : counts) {
    if (count > 0) section += Joined("; ", Number(count), " ", what);
  }
  section += "</p>\n";
  // This list and the two below appear independently of one another, and just when they hold
  // names.
  if (!clean->matched.empty()) section += "<p>Matched by the signature:</p>\n<ul class=\"clean\">\n" + NameItems(clean->matched) + "</ul>\n";
  if (!clean->clamavMatched.empty()) {
    section += "<p>Matched by the ClamAV signature as ClamAV would read it:</p>\n<ul class=\"clean\">\n" +
               NameItems(clean->clamavMatched) + "</ul>\n";
  }
  if (!clean->comparedFiles.empty()) {
    section += "<p>Compared files found in the set, skipped:</p>\n<ul class=\"clean\">\n" +
               NameItems(clean->comparedFiles) + "</ul>\n";
  }
  return section;
}

std::string HtmlPageText(const RunAccount& account) {
  // Style and Script are inserted unescaped, as they are constants of the program. Both sit inside
  // the page, so the policy must keep allowing inline style and script or neither would work.
  std::string page = Joined(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n",
      // Nothing outside the file may load, whatever the page holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n",
      "<title>Varnoxel: ", Number(static_cast<int64_t>(account.files.size())), " file(s)</title>\n<style>", Style,
      "</style>\n</head>\n<body>\n<header>\n<h1>Varnoxel ", Shown(account.version), ": ",
      Number(static_cast<int64_t>(account.files.size())), " file(s)",
      account.kind ? Joined(" (", Shown(*account.kind), ")") : std::string(), "</h1>\n</header>\n");
  // Sections with nothing to report add nothing here, so a run that ended early still gives a
  // complete page.
  page += "<section id=\"run\">\n<h2>The run</h2>\n" + MessagesSection(account) + FilesTable(account) +
          OptionsSection(account) + MacroSection(account) + ComparisonSection(account) + StrengthSection(account) +
          CleanSetSection(account.cleanSet) + "</section>\n";
  page += MapSection(account) + ListingSection(account) + RulesSection(account);
  // The script runs as soon as it is read and looks up the detail box and the copy buttons at
  // once, so it has to stand after the sections that write them.
  page += Joined("<script>", Script, "</script>\n</body>\n</html>\n");
  return page;
}

}  // namespace report
