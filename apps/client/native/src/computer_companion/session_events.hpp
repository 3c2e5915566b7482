#pragma once
// Where the four sources of one open relay connection meet: the stop wake, the ping timer, the
// outgoing queue and the frames read from the relay. Each source is fed by a task of its own that
// offers one event and waits until it has been served before it makes the next, so nothing that
// became ready is lost and no source is cancelled to pick a winner.
//
// Events are served one at a time. An event that finds none being served is served at once by the
// task that offers it, so the usual event (one frame, one result) is not handed from task to task;
// an event that comes while another is served waits, and when several wait, the one served next is
// chosen as the relay session's rule says: start at a random source and go on in the order wake,
// tick, queue, frame. Every member is called on the connection's strand only.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <framework/notify.hpp>
#include <functional>
#include <optional>
#include <string>

namespace corvanta::computer_companion {

// One message or ending read from the relay.
struct RelayFrame {
  enum class Kind { Text, Binary, Closed, Ended } kind = Kind::Ended;
  std::string text;
  std::uint16_t code = 0;  // of a Close; 0 when it had none
};

class SessionEvents {
 public:
  enum class Source : std::size_t { Wake, Tick, Queue, Frame };
  static constexpr std::size_t source_count = 4;

  struct Event {
    Source source = Source::Wake;
    std::string text;  // Queue
    RelayFrame frame;  // Frame
  };

  // Chooses the first source looked at when several events wait; 0 to 3. Random in the session.
  using Chooser = std::size_t (*)();
  // Serves one event: true when the connection goes on. It must not throw.
  using Server = std::function<boost::asio::awaitable<bool>(Event)>;

  SessionEvents(Chooser chooser, Server server);

  // Serves a source's event in its turn and waits until it has been served: true when the
  // connection goes on, false when it ended before (the event is then dropped) or with this event.
  // One event per source at a time.
  boost::asio::awaitable<bool> offer(Event event);
  // Ends the connection's events: every offer gives false from now on.
  void close();
  bool closed() const { return closed_; }
  // Waits until the events have ended.
  boost::asio::awaitable<void> ended();

  // The tasks feeding the sources count themselves in and out, so the connection can wait until
  // none of them still uses it.
  void task_started() { ++tasks_; }
  void task_ended();
  boost::asio::awaitable<void> tasks_ended();

  // Which waiting event is served next when the chooser says `start`; nothing when none waits.
  static std::optional<std::size_t> pick(const std::array<bool, source_count>& waiting, std::size_t start);

 private:
  // Gives the turn to a waiting event, if any.
  void pass_turn();

  Chooser chooser_;
  Server server_;
  std::array<std::optional<Event>, source_count> waiting_;
  bool serving_ = false;
  std::optional<std::size_t> granted_;
  bool closed_ = false;
  std::size_t tasks_ = 0;
  framework::Notify changed_;
};

}  // namespace corvanta::computer_companion
