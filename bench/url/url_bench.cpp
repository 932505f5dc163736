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
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

struct Entry {
  std::string input;
  int base = -1;  // index into the bases, or -1
};

struct Corpus {
  std::vector<std::string> bases;
  std::vector<Entry> entries;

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
    if (!item.is_object()) continue;
    Entry entry{item["input"].get<std::string>()};
    if (item["base"].is_string()) {
      // Bases that do not parse would measure nothing on our side.
      if (!url::Url::parse(item["base"].get<std::string>())) continue;
      entry.base = corpus.base_index(item["base"].get<std::string>());
    }
    corpus.entries.push_back(std::move(entry));
  }
}

// Typical URLs of the shell's day: product pages, deep links, outside links,
// sign-in redirects and product paths resolved against the product origin.
void add_generated(Corpus& corpus, int count) {
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* sections[] = {"directory/trucking-companies", "dashboard/carriers", "dashboard",
                            "directory/brokers", "watches"};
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
double best_ns_per_url(const Corpus& corpus, int rounds, Round&& round) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    round();
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / static_cast<double>(corpus.entries.size()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : URL_TESTDATA;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

  Corpus corpus;
  add_wpt(corpus, data);
  const auto wpt_count = corpus.entries.size();
  add_generated(corpus, 4000);

  std::vector<url::Url> our_bases;
  for (const auto& base : corpus.bases) our_bases.push_back(*url::Url::parse(base));

  curl_global_init(CURL_GLOBAL_DEFAULT);
  constexpr unsigned kCurlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  std::vector<CURLU*> curl_bases;
  for (const auto& base : corpus.bases) {
    CURLU* handle = curl_url();
    curl_url_set(handle, CURLUPART_URL, base.c_str(), kCurlFlags);
    curl_bases.push_back(handle);
  }

  std::size_t ours_ok = 0, curl_ok = 0, checksum = 0;
  const double ours = best_ns_per_url(corpus, rounds, [&] {
    ours_ok = 0;
    for (const auto& entry : corpus.entries) {
      const auto parsed = entry.base < 0 ? url::Url::parse(entry.input)
                                         : url::Url::parse(entry.input, &our_bases[entry.base]);
      if (parsed) {
        ++ours_ok;
        checksum += parsed->href().size();
      }
    }
  });
  const double curl = best_ns_per_url(corpus, rounds, [&] {
    curl_ok = 0;
    for (const auto& entry : corpus.entries) {
      // curl resolves a relative reference when the handle already holds the
      // base URL.
      CURLU* handle = entry.base < 0 ? curl_url() : curl_url_dup(curl_bases[entry.base]);
      if (curl_url_set(handle, CURLUPART_URL, entry.input.c_str(), kCurlFlags) == CURLUE_OK) {
        char* href = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &href, 0) == CURLUE_OK) {
          ++curl_ok;
          checksum += std::char_traits<char>::length(href);
          curl_free(href);
        }
      }
      curl_url_cleanup(handle);
    }
  });
  for (CURLU* handle : curl_bases) curl_url_cleanup(handle);
  curl_global_cleanup();

  std::printf("corpus: %zu URLs (%zu WPT inputs, %zu generated), best of %d rounds\n",
              corpus.entries.size(), wpt_count, corpus.entries.size() - wpt_count, rounds);
  std::printf("ours:      %8.1f ns/URL (%zu parsed)\n", ours, ours_ok);
  std::printf("curl_url:  %8.1f ns/URL (%zu parsed, %s)\n", curl, curl_ok, curl_version());
  std::printf("ratio curl/ours: %.2f (checksum %zu)\n", curl / ours, checksum);
  return 0;
}
