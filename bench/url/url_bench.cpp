// Parses a fixed corpus with our URL parser and with libcurl's URL API and
// prints ns per URL for each, with their ratio:
//   url-bench [urltestdata.json] [rounds]
// Both sides do the same work per URL: parse the input (against its base when
// it has one) and produce the normalised href.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

// The base is kept as an index, not a pointer: the vector of bases still grows while entries are
// added, and the same index later finds each parser's own prepared copy of the base.
struct Entry {
  std::string input;
  int base = -1;  // index into the bases, or -1
};

struct Corpus {
  std::vector<std::string> bases;
  std::vector<Entry> entries;

  // Gives a base seen before its old index, so each distinct base is stored, and later parsed,
  // once. The linear search costs nothing in the results, as the corpus is complete before any
  // timing starts.
  int base_index(const std::string& base) {
    const auto at = std::find(bases.begin(), bases.end(), base);
    if (at != bases.end()) return static_cast<int>(at - bases.begin());
    bases.push_back(base);
    return static_cast<int>(bases.size() - 1);
  }
};

void add_wpt(Corpus& corpus, const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::stringstream text;
  text << in.rdbuf();
  for (const auto& item : nlohmann::json::parse(text.str())) {
    // The array mixes test objects with plain comment strings, which carry no URL.
    if (!item.is_object()) continue;
    Entry entry{item["input"].get<std::string>()};
    if (item["base"].is_string()) {
      // Bases that do not parse would measure nothing on our side.
      if (!url::Url::parse(item["base"].get<std::string>())) continue;
      entry.base = corpus.base_index(item["base"].get<std::string>());
    }
    // An input that fails to parse is still added, so refusals are timed too and the parsed counts
    // can stay below the number of URLs.
    corpus.entries.push_back(std::move(entry));
  }
}

// Typical URLs of the shell's day: product pages, deep links, outside links,
// sign-in redirects and product paths resolved against the product origin.
void add_generated(Corpus& corpus, int count) {
  // The fixed seed makes every run measure the same URLs. The plain modulo keeps that true across
  // standard libraries, since the output of a standard distribution is left to the implementation.
  // An extra draw anywhere changes all URLs after it.
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* sections[] = {"directory/trucking-companies", "dashboard/carriers", "dashboard",
                            "directory/brokers", "watches"};
  // Plain names, a non-ASCII name, an IPv4 and an IPv6 address take different paths through a host
  // parser. The non-ASCII literal is split because the "c" that follows would otherwise be read as
  // another digit of the hex escape.
  const char* hosts[] = {"www.google.com",
                         "maps.example.org",
                         "docs.example.com",
                         "support.ostrel.com",
                         "b\xC3\xBC"
                         "cher.example",
                         "192.168.0.10",
                         "[2001:db8::7]"};
  const int product_base = corpus.base_index("https://ostrel.com");
  for (int i = 0; i < count; ++i) {
    const int usdot = 10000 + pick(3000000);
    const std::string id = std::to_string(usdot);
    // Eight shapes in turn, so a count of 4000 gives 500 of each. The bounds passed to pick for
    // sections and hosts must match the lengths of those arrays.
    switch (i % 8) {
      case 0:
        corpus.entries.push_back(
            {"https://ostrel.com/" + std::string(sections[pick(5)]) + "/carrier-usdot-" + id});
        break;
      case 1:
        corpus.entries.push_back({"https://ostrel.com/dashboard/carriers?view=find&page=" +
                                  std::to_string(pick(40)) + "&sort=name#results"});
        break;
      case 2:
        corpus.entries.push_back({"ostrel://fleet-compass/carriers/" + id});
        break;
      case 3:
        corpus.entries.push_back(
            {"ostrel://open?path=%2Fdispatch%2Forders%2F" + id + "&tab=stops"});
        break;
      case 4:
        corpus.entries.push_back(
            {"/dashboard?next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies%2Fcarrier-"
             "usdot-" +
                 id,
             product_base});
        break;
      case 5:
        corpus.entries.push_back(
            {"https://" + std::string(hosts[pick(7)]) + "/search?q=carrier+" + id + "&hl=en#top"});
        break;
      case 6:
        corpus.entries.push_back({"https://accounts.example.com/o/oauth2/v2/auth?client_id=" + id +
                                  ".apps&redirect_uri=https%3A%2F%2Fostrel.com%2Fsign-in%2Fcallback"
                                  "&response_type=code&scope=openid%20email&state=" +
                                  std::to_string(random())});
        break;
      default:
        corpus.entries.push_back(
            {"../carriers/./" + id + "/../" + id + "?view=find", product_base});
        break;
    }
  }
}

using Clock = std::chrono::steady_clock;

// Best of the rounds, in ns per URL: the least disturbed run on a shared
// machine.
template <typename Round>
double best_ns_per_url(std::size_t count, int rounds, Round&& round) {
  // Larger than any real timing, so the first round always replaces it.
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    round();
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / static_cast<double>(count));
  }
  return best;
}

// Without the scheme flag curl refuses schemes it cannot transfer, such as ostrel:.
constexpr unsigned kCurlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

// Times both parsers on entries [begin, end) and prints one line.
class Bench {
 public:
  // Prepares every base for both parsers outside the timed loops, at the same index as in the
  // corpus. Each base must parse, as the result is dereferenced unchecked; add_wpt drops those
  // that do not.
  Bench(const Corpus& corpus, int rounds) : corpus_(corpus), rounds_(rounds) {
    for (const auto& base : corpus.bases) {
      our_bases_.push_back(*url::Url::parse(base));
      CURLU* handle = curl_url();
      curl_url_set(handle, CURLUPART_URL, base.c_str(), kCurlFlags);
      curl_bases_.push_back(handle);
    }
  }
  ~Bench() {
    for (CURLU* handle : curl_bases_) curl_url_cleanup(handle);
  }
  // A copy would clean up the same curl handles a second time.
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  void run(const char* label, std::size_t begin, std::size_t end) {
    const std::span<const Entry> entries(corpus_.entries.data() + begin, end - begin);
    std::size_t ours_ok = 0, curl_ok = 0;
    const double ours = best_ns_per_url(entries.size(), rounds_, [&] {
      // Reset each round, so the printed count is that of one pass and not the sum of all rounds.
      ours_ok = 0;
      for (const auto& entry : entries) {
        const auto parsed = entry.base < 0 ? url::Url::parse(entry.input)
                                           : url::Url::parse(entry.input, &our_bases_[entry.base]);
        if (parsed) {
          ++ours_ok;
          // Using the length of each href keeps the optimiser from dropping the work being timed.
          checksum_ += parsed->href().size();
        }
      }
    });
    const double curl = best_ns_per_url(entries.size(), rounds_, [&] {
      curl_ok = 0;
      for (const auto& entry : entries) {
        // curl resolves a relative reference when the handle already holds
        // the base URL.
        CURLU* handle = entry.base < 0 ? curl_url() : curl_url_dup(curl_bases_[entry.base]);
        // Setting the URL overwrites what the handle holds, which is why the shared base handle is
        // duplicated for each entry and never set directly.
        if (curl_url_set(handle, CURLUPART_URL, entry.input.c_str(), kCurlFlags) == CURLUE_OK) {
          char* href = nullptr;
          if (curl_url_get(handle, CURLUPART_URL, &href, 0) == CURLUE_OK) {
            ++curl_ok;
            checksum_ += std::char_traits<char>::length(href);
            curl_free(href);
          }
        }
        curl_url_cleanup(handle);
      }
    });
    // The ratio is curl's time over ours: 500 ns against 200 ns prints 2.50, and a value above 1
    // means ours is faster.
    std::printf(
        "%-10s %5zu URLs  ours %7.1f ns/URL (%zu parsed)  curl_url %7.1f ns/URL (%zu parsed)"
        "  curl/ours %.2f\n",
        label, entries.size(), ours, ours_ok, curl, curl_ok, curl / ours);
  }

  std::size_t checksum() const { return checksum_; }

 private:
  // Held by reference, so the corpus must outlive the bench and gain no bases or entries
  // meanwhile.
  const Corpus& corpus_;
  int rounds_;
  std::vector<url::Url> our_bases_;
  std::vector<CURLU*> curl_bases_;
  std::size_t checksum_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : URL_TESTDATA;
  // Text that is no number reads as 0 and is raised to 1, so at least one round always runs.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

  Corpus corpus;
  add_wpt(corpus, data);
  // Taken between the two add calls, this marks where the test-suite entries end and the generated
  // ones begin.
  const auto wpt_count = corpus.entries.size();
  add_generated(corpus, 4000);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf("%s; best of %d rounds\n", curl_version(), rounds);
  {
    // The inner block destroys the bench, and with it the curl handles, before curl's global
    // cleanup.
    Bench bench(corpus, rounds);
    bench.run("all", 0, corpus.entries.size());
    bench.run("wpt", 0, wpt_count);
    bench.run("generated", wpt_count, corpus.entries.size());
    std::printf("checksum %zu\n", bench.checksum());
  }
  curl_global_cleanup();
  return 0;
}
