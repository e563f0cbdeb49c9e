// The command line of vendorlist-batch, the Vendor list without windows:
//
//   vendorlist-batch --data DIR [--order name|number] [--all] --format txt|pdf|xlsx --out FILE
//                    [--now "YYYY-MM-DD HH:MM:SS"] [--email ADDRESSES [--memo TEXT]]
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"

namespace batch {

enum class Format { kText, kPdf, kSpreadsheet };

struct BatchOptions {
  std::string dataDir;             // host directory holding the tables (the data directory)
  bool numberOrder = false;        // --order number; name order otherwise
  bool all = false;                // --all: inactive vendors too
  Format format = Format::kText;
  std::string out;                 // host path of the output file (not with --email)
  std::optional<rt::LocalTime> now;  // --now: the clock of the heading
  std::string email;               // --email: recipients, ";" between them
  std::string memo;                // --memo: the covering note
  bool quiet = false;              // --quiet: no progress on standard error
  bool help = false;
};

// Parses the arguments (without the program name). On a mistake returns nullopt and sets
// `error` to a sentence for the user.
std::optional<BatchOptions> parseArguments(const std::vector<std::string>& args,
                                           std::string* error);

// "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DDTHH:MM:SS"); nullopt unless it is a valid moment.
std::optional<rt::LocalTime> parseMoment(const std::string& text);

const char* usageText();

}  // namespace batch
