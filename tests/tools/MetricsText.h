// Prometheus's text format read back, so that a test holds what an exporter serves against what
// it mirrors: every sample by its series (name and labels), and the declared type of each family.
//
// The rule: parseScrape() accepts only what the format allows (names, label syntax and
// escapes, numbers, the same series at most once) and throws a std::runtime_error that quotes
// the offending line otherwise, so a test that parses a scrape also checks that it is valid.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolTest {

using Labels = std::vector<std::pair<std::string, std::string>>;

// The series `name{label="value",...}`, labels sorted by name, values escaped as the format
// escapes them; just `name` without labels.
std::string seriesKey(std::string const& name, Labels labels = {});

struct Scrape {
   std::map<std::string, double> samples;     // by seriesKey()
   std::map<std::string, std::string> types;  // by family name: "counter", "gauge", ...

   // The samples whose names begin with `prefix`.
   std::map<std::string, double> named(std::string_view prefix) const;
};

Scrape parseScrape(std::string const& text);

}  // namespace ToolTest
