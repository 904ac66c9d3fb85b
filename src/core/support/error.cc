/*
 * Keeps an Error as a vector of links, outermost first. context() inserts a new link at the front,
 * so the newest wrapper becomes message() and the older links become causes. Help is always
 * attached to the front link, and help() gathers it over all links. full_text() renders the chain
 * using each link's message or foreign description.
 */
#include "support/error.h"

#include <cstdio>

namespace vorelm {

Error::Error(std::string message) { links_.push_back(Link{std::move(message), nullptr, {}}); }

Error::Error(std::shared_ptr<const ForeignError> foreign) {
  links_.push_back(Link{std::string(), std::move(foreign), {}});
}

Error Error::context(std::string message) && {
  // Inserting at the front keeps the outermost-first order, which message(), foreign() and
  // with_help() rely on when they read front().
  links_.insert(links_.begin(), Link{std::move(message), nullptr, {}});
  return std::move(*this);
}

// Copies the error and applies the rvalue overload, leaving the original unchanged.
Error Error::context(std::string message) const& { return Error(*this).context(std::move(message)); }

Error Error::with_help(ErrorHelp help) && {
  links_.front().help.push_back(std::move(help));
  return std::move(*this);
}

Error Error::with_help_of(const Error& other) && {
  // Every help item from every link of other lands on this error's front link.
  for (const ErrorHelp* help : other.help()) links_.front().help.push_back(*help);
  return std::move(*this);
}

std::vector<const ErrorHelp*> Error::help() const {
  std::vector<const ErrorHelp*> out;
  for (const Link& link : links_)
    for (const ErrorHelp& help : link.help) out.push_back(&help);
  return out;
}

std::string Error::message() const { return links_.front().text(); }

std::vector<std::string> Error::causes() const {
  std::vector<std::string> out;
  for (size_t i = 1; i < links_.size(); ++i) out.push_back(links_[i].text());
  return out;
}

namespace {

// Appends `text` with every line after the first prefixed by `indent`. The indent is
// written when a line gets its first character, so a text ending in a line feed gets
// no trailing spaces.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  bool line_start = false;
  for (char c : text) {
    if (line_start && c != '\n') out.append(indent);
    out.push_back(c);
    line_start = c == '\n';
  }
}

}  // namespace

std::string Error::full_text() const {
  std::string out = links_.front().text();
  if (links_.size() == 1) return out;
  out += "\n\nCaused by:";
  // A single cause is indented four spaces. Two or more are numbered from 0 in five right-aligned
  // columns plus ": ", so continuation lines take seven spaces to line up under the text.
  if (links_.size() == 2) {
    out += "\n    ";
    append_indented(out, links_[1].text(), "    ");
    return out;
  }
  for (size_t i = 1; i < links_.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu: ", i - 1);
    out += '\n';
    out += number;
    append_indented(out, links_[i].text(), "       ");
  }
  return out;
}

void internal_failure(std::string message) { throw InternalFailure(std::move(message)); }

}  // namespace vorelm
