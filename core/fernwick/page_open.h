// Opens a page asks for: a document with its default program, a folder in
// the file manager, or a file revealed in its folder. Asks are narrowed to
// documents inside the home folder and outside hidden folders, limited in
// rate per page and over all pages, and an accepted ask repeated within 2
// seconds is answered without being done again.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace fernwick::fernwick {

struct App;

class OpenLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRepeat = std::chrono::seconds(2);

  // Counts one open of page (and of all pages), or gives the refusal text.
  std::optional<std::string> Take(const std::string& page, Clock::time_point now);
  // Whether the same open was accepted less than 2 seconds ago.
  bool Repeated(const std::string& key, Clock::time_point now);
  // Notes an accepted open for Repeated.
  void Accepted(const std::string& key, Clock::time_point now);

 private:
  std::mutex mu_;
  std::map<std::string, std::deque<Clock::time_point>> seen_;  // "" counts all pages
  std::map<std::string, Clock::time_point> recent_;
};

// The hook of every site: "" when the open was accepted, else the text for
// the page. The open itself runs on a background task.
std::string OpenForPage(App& a, const std::string& doc, const std::string& action, const std::string& asked);

}  // namespace fernwick::fernwick
