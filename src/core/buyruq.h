// The command channel: one table of named commands, exact name matching,
// argument decoding with the channel's own English texts, compact answers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/muloqot.h"

namespace kelvor {

// No body, a JSON body, or raw bytes.
using Tana = std::variant<std::monostate, Json, std::string>;

struct Chaqiruv {
  std::string nom;
  Tana tana;
};

// Decodes the named arguments of one call; every error text comes framed as
// "invalid args `key` for command `name`: reason". The dispatcher also hands
// the dialogs to the rows through it.
class Args {
 public:
  Args(std::string_view command, const Tana& body, Muloqotlar& dialogs)
      : command_(command), body_(body), dialogs_(dialogs) {}
  // A body made for the call (a Json turned into a Tana on the way in) would
  // be gone before the first decoder reads it.
  Args(std::string_view command, Tana&& body, Muloqotlar& dialogs) = delete;

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
  // The value itself, for records with a decoder of their own.
  std::expected<const Json*, std::string> value(std::string_view key) const;
  // Frames a reason found by such a decoder.
  std::string invalid(std::string_view key, std::string_view reason) const;
  Muloqotlar& dialogs() const { return dialogs_; }

 private:
  std::string command_;
  const Tana& body_;
  Muloqotlar& dialogs_;
};

// Handles a call whose name is in the table: the compact JSON answer, or the
// error text unchanged. std::nullopt when the name is unknown; the caller
// then rejects the call with "Command {} not found". The dialog commands
// show theirs through dialogs.
std::optional<std::expected<std::string, std::string>> buyruq_ishlovchi(const Chaqiruv& call,
                                                                        Muloqotlar& dialogs);

// The channel's answer line for one call, as the page and kelvor-dispatch
// receive it: {"javob":ANSWER}, or {"xato":TEXT} for a failure and for an
// unknown name ("Command {} not found"), and for a call that threw
// ("command {} failed: {}").
std::string javob_qatori(const Chaqiruv& call, Muloqotlar& dialogs);
// The failure form of that line, {"xato":TEXT}.
std::string xato_qatori(std::string_view xato);

// The names in the table, in its order.
std::vector<std::string_view> buyruq_nomlari();

}  // namespace kelvor
