// Runs the web-platform-tests URL data files against our parser:
//   url-conformance DATA.json [--tolerated LIST]
// DATA is urltestdata.json, setters_tests.json, urlencoded-parser-data.json or
// a domain-to-ASCII file (toascii.json, IdnaTestV2.json); the format is told
// from the file's shape. LIST names the cases that may fail, one JSON array
// ["input", "reason"] a line; they are reported apart and do not count as
// failures. Prints "N passed, M failed" last and exits non-zero on a failure.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

using nlohmann::json;

// Feeds a JSON file of test cases to the URL library and turns the mismatches into a report and an
// exit status. main() loads the data and the optional list, tells the format from the first object
// and hands over to one of four run functions. These build a Case for each item, let it collect
// every mismatch, and pass it to the Runner, which sorts it into passed, failed or tolerated.
// Runner::finish() must come after the last record(), since it prints the totals. Status 1 means
// failed cases, while 2 means the run itself could not be done.
std::string show(std::string_view text) {
  // Non-ASCII text is printed as escapes, and ill-formed UTF-8 is replaced; the default handler
  // would throw on it and end the run in the middle of a report.
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// One case's findings: empty when it passed.
class Case {
 public:
  explicit Case(std::string input) : input_(std::move(input)) {}

  // A mismatch is noted and checking goes on, so one case can list several wrong components.
  void expect(std::string_view what, std::string_view got, std::string_view want) {
    if (got != want) {
      problems_ += "\n    " + std::string(what) + ": got " + show(got) + ", want " + show(want);
    }
  }
  void fail(std::string_view why) { problems_ += "\n    " + std::string(why); }

  const std::string& input() const { return input_; }
  const std::string& problems() const { return problems_; }

 private:
  std::string input_;
  std::string problems_;
};

class Runner {
 public:
  explicit Runner(std::map<std::string, std::string> tolerated)
      : tolerated_(std::move(tolerated)) {}

  // Tolerance is looked up by the input text and not by the label, so it survives cases being
  // added or moved, and it covers every case with that same input. A listed case that passes
  // counts as passed, and the note tells that its entry is no longer needed.
  void record(const std::string& label, const Case& c) {
    const auto reason = tolerated_.find(c.input());
    if (c.problems().empty()) {
      ++passed_;
      if (reason != tolerated_.end()) {
        std::cout << "note: tolerated case now passes: " << show(c.input()) << "\n";
      }
    } else if (reason != tolerated_.end()) {
      // Kept back until finish(), so that tolerated cases do not mix with the FAIL lines printed
      // as they occur.
      tolerated_lines_ += "  " + label + " " + show(c.input()) + " (" + reason->second + ")\n";
      ++tolerated_count_;
    } else {
      std::cout << "FAIL " << label << " " << show(c.input()) << c.problems() << "\n";
      ++failed_;
    }
  }

  int finish() const {
    if (tolerated_count_ > 0) {
      std::cout << tolerated_count_ << " tolerated:\n" << tolerated_lines_;
    }
    std::cout << passed_ << " passed, " << failed_ << " failed\n";
    return failed_ == 0 ? 0 : 1;
  }

 private:
  std::map<std::string, std::string> tolerated_;
  std::string tolerated_lines_;
  int passed_ = 0;
  int failed_ = 0;
  int tolerated_count_ = 0;
};

void check_components(Case& c, const url::Url& u, const json& want) {
  // The views point into u, which must stay unchanged until the loop below is done.
  const std::pair<const char*, std::string_view> fields[] = {
      {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
      {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
      {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
      {"hash", u.hash()}};
  for (const auto& [name, got] : fields) {
    // Only the components named in want are compared, so a setter case may list just the few it
    // cares about.
    if (want.contains(name)) c.expect(name, got, want[name].get<std::string>());
  }
}

// urltestdata.json: parse each input against its base and check every field.
void run_parsing(const json& data, Runner& runner) {
  int index = 0;
  for (const auto& item : data) {
    // Plain strings between the cases are remarks. They are skipped before index moves, so labels
    // number the real cases only.
    if (!item.is_object()) continue;
    Case c(item["input"].get<std::string>());
    const std::string label = "#" + std::to_string(index++);
    // Starts as an error because a default-constructed expected would hold an empty Url and look
    // like a success. Both branches below overwrite it.
    std::expected<url::Url, std::string> parsed = std::unexpected("no result");
    if (item["base"].is_string()) {
      const auto base = url::Url::parse(item["base"].get<std::string>());
      // A base that does not parse makes the whole case fail with the base's error, which is the
      // right result for an item marked as a failure.
      parsed = base ? url::Url::parse(c.input(), &*base) : std::unexpected(base.error());
    } else {
      parsed = url::Url::parse(c.input());
    }
    if (item.value("failure", false)) {
      if (parsed) c.fail("parsed as " + show(parsed->href()) + " but must fail");
    } else if (!parsed) {
      c.fail("failed with \"" + parsed.error() + "\"");
    } else {
      check_components(c, *parsed, item);
      if (item.contains("origin")) {
        c.expect("origin", parsed->origin().serialize(), item["origin"].get<std::string>());
      }
      if (item.contains("searchParams")) {
        // A null query is read like an empty one and gives no pairs.
        const auto pairs = url::form::parse(parsed->query().value_or(""));
        c.expect("searchParams", url::form::serialize(pairs),
                 item["searchParams"].get<std::string>());
      }
      // The href must read back as itself.
      const auto again = url::Url::parse(parsed->href());
      if (!again || again->href() != parsed->href()) c.fail("href does not parse to itself");
    }
    runner.record(label, c);
  }
}

// Returns the setter's own answer; set_search and set_hash have none to give, so they count as
// accepted.
bool apply_setter(url::Url& u, std::string_view attribute, std::string_view value) {
  if (attribute == "href") return u.set_href(value);
  if (attribute == "protocol") return u.set_protocol(value);
  if (attribute == "username") return u.set_username(value);
  if (attribute == "password") return u.set_password(value);
  if (attribute == "host") return u.set_host(value);
  if (attribute == "hostname") return u.set_hostname(value);
  if (attribute == "port") return u.set_port(value);
  if (attribute == "pathname") return u.set_pathname(value);
  if (attribute == "search") {
    u.set_search(value);
    return true;
  }
  if (attribute == "hash") {
    u.set_hash(value);
    return true;
  }
  // An attribute without a setter here ends the run at once, so that new kinds of data cannot go
  // by untested.
  std::cerr << "unknown attribute " << attribute << "\n";
  std::exit(2);
}

// setters_tests.json: set one attribute and check the listed getters.
void run_setters(const json& data, Runner& runner) {
  for (const auto& [attribute, cases] : data.items()) {
    if (attribute == "comment") continue;
    int index = 0;
    for (const auto& item : cases) {
      Case c(item["href"].get<std::string>() + " " + attribute + "=" +
             item["new_value"].get<std::string>());
      auto u = url::Url::parse(item["href"].get<std::string>());
      if (!u) {
        c.fail("href failed with \"" + u.error() + "\"");
      } else {
        // The returned bool is not checked, since the data only says what the getters must show
        // afterwards.
        apply_setter(*u, attribute, item["new_value"].get<std::string>());
        check_components(c, *u, item["expected"]);
      }
      runner.record(attribute + "#" + std::to_string(index++), c);
    }
  }
}

// toascii.json and IdnaTestV2.json: each input is used as a host, as the
// web-platform-tests harness does, through the parser and both setters.
void run_to_ascii(const json& data, Runner& runner) {
  int index = 0;
  for (const auto& item : data) {
    if (!item.is_object()) continue;
    // An empty host cannot be written into a URL, so the harness skips it.
    if (item["input"] == "") continue;
    Case c(item["input"].get<std::string>());
    const bool fails = item["output"].is_null();
    const std::string output = fails ? "" : item["output"].get<std::string>();
    const auto parsed = url::Url::parse("https://" + c.input() + "/x");
    if (fails) {
      if (parsed) c.fail("parsed as " + show(parsed->href()) + " but must fail");
    } else if (!parsed) {
      c.fail("failed with \"" + parsed.error() + "\"");
    } else {
      // Checking pathname and href as well shows that no part of the input ended up outside the
      // host.
      check_components(c, *parsed,
                       {{"host", output},
                        {"hostname", output},
                        {"pathname", "/x"},
                        {"href", "https://" + output + "/x"}});
    }
    for (const bool whole_host : {true, false}) {
      // A fresh URL for each setter, so the result of the first cannot hide a fault in the second.
      // Its host "x" is what must still be there when the input is refused.
      auto u = url::Url::parse("https://x/x");
      if (whole_host) {
        u->set_host(c.input());
      } else {
        u->set_hostname(c.input());
      }
      c.expect(whole_host ? "host after setting host" : "hostname after setting hostname",
               whole_host ? u->host() : u->hostname(), fails ? "x" : output);
    }
    runner.record("#" + std::to_string(index++), c);
  }
}

// urlencoded-parser-data.json: the name/value pairs of each input.
void run_form(const json& data, Runner& runner) {
  int index = 0;
  for (const auto& item : data) {
    Case c(item["input"].get<std::string>());
    const auto pairs = url::form::parse(c.input());
    // A vector of pairs becomes an array of two-element arrays, the same shape as the expected
    // output, so the two dumps can be compared as text. The parser has already replaced ill-formed
    // UTF-8, on which dump() would throw.
    const json got = pairs;
    c.expect("pairs", got.dump(), item["output"].dump());
    runner.record("#" + std::to_string(index++), c);
  }
}

// A high surrogate escape without a low one after it cannot be UTF-8; it
// becomes U+FFFD, which is what a UTF-8 reader of such text would see.
std::string replace_lone_surrogates(std::string text) {
  const auto is_escape = [&](std::size_t at, const char* second) {
    return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' &&
           (text[at + 2] | 0x20) == 'd' &&
           std::string_view(second).find(static_cast<char>(text[at + 3] | 0x20)) !=
               std::string_view::npos;
  };
  for (std::size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 1)) {
    if (is_escape(at, "89ab") && !is_escape(at + 6, "cdef")) text.replace(at, 6, "\\uFFFD");
  }
  return text;
}

std::map<std::string, std::string> read_tolerated(const std::string& path) {
  std::map<std::string, std::string> tolerated;
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto entry = json::parse(line);
    // emplace keeps the first reason when an input is listed twice.
    tolerated.emplace(entry.at(0).get<std::string>(), entry.at(1).get<std::string>());
  }
  return tolerated;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--tolerated")) {
    std::cerr << "usage: url-conformance DATA.json [--tolerated LIST]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Lone surrogates must be replaced before parsing, because the JSON parser rejects them and no
  // case would run.
  const json data = json::parse(replace_lone_surrogates(text.str()));
  Runner runner(argc == 4 ? read_tolerated(argv[3]) : std::map<std::string, std::string>{});

  if (data.is_object()) {
    run_setters(data, runner);
  } else {
    // Stays null when the array holds no object; contains() is then false throughout and the
    // format is reported as unknown.
    json first;
    for (const auto& item : data) {
      if (item.is_object()) {
        first = item;
        break;
      }
    }
    // The output key alone does not settle the format: an array of pairs means form data, and a
    // string or null means a domain.
    if (first.contains("base") || first.contains("failure") || first.contains("href")) {
      run_parsing(data, runner);
    } else if (first.contains("output") && first["output"].is_array()) {
      run_form(data, runner);
    } else if (first.contains("output")) {
      run_to_ascii(data, runner);
    } else {
      std::cerr << "unknown data format in " << argv[1] << "\n";
      return 2;
    }
  }
  return runner.finish();
}
