#include "distributed/rank_farm.h"

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "distributed/byte_pack.h"

namespace pixolt {

namespace distributed {

namespace {

enum Tag : int { kWork = 1, kReply = 2, kBeat = 3, kDone = 4, kBye = 5 };

constexpr auto kBeatPeriod = std::chrono::milliseconds(1000);

int g_rank = 0;
int g_ranks = 1;

double Now() {
  return MPI_Wtime();
}

void Check(int code, const char* what) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string(what) + ": " + std::string(text, std::size_t(length)));
}

void Send(const std::string& bytes, int to, int tag) {
  Check(MPI_Send(bytes.data(), int(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD), "MPI_Send");
}

// The messages rank 0 has on their way to each rank: the bytes stay alive until MPI is done with
// them, and a rank that is gone cannot hold rank 0 in a send (it gives it up for silence).
class Outbox {
 public:
  void Start(int ranks) {
    if (m_sends.size() < std::size_t(ranks)) m_sends.resize(std::size_t(ranks));
  }
  bool Busy(int rank) {
    Send& s = m_sends[std::size_t(rank)];
    if (s.request == MPI_REQUEST_NULL) return false;
    int done = 0;
    Check(MPI_Test(&s.request, &done, MPI_STATUS_IGNORE), "MPI_Test");
    return !done;
  }
  // Only for a rank that is not Busy.
  void Post(int rank, std::string bytes, int tag) {
    Send& s = m_sends[std::size_t(rank)];
    s.bytes = std::move(bytes);
    Check(MPI_Isend(s.bytes.data(), int(s.bytes.size()), MPI_BYTE, rank, tag, MPI_COMM_WORLD, &s.request),
          "MPI_Isend");
  }

 private:
  struct Send {
    std::string bytes;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  std::vector<Send> m_sends;
};

struct Message {
  int source = -1;
  int tag = 0;
  std::string bytes;
};

// The next message from `from` (MPI_ANY_SOURCE: anyone), or none yet. Polled rather than waited
// for, so that a rank blocked here uses no core and still sees the stop flag.
bool Poll(int from, Message& message) {
  int flag = 0;
  MPI_Status status;
  Check(MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status), "MPI_Iprobe");
  if (!flag) return false;
  int count = 0;
  Check(MPI_Get_count(&status, MPI_BYTE, &count), "MPI_Get_count");
  message.source = status.MPI_SOURCE;
  message.tag = status.MPI_TAG;
  message.bytes.resize(std::size_t(count));
  Check(MPI_Recv(message.bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE),
        "MPI_Recv");
  return true;
}

// Sleeps a little longer each time nothing came, up to a few milliseconds.
class Backoff {
 public:
  void Idle() {
    std::this_thread::sleep_for(std::chrono::microseconds(m_us));
    m_us = std::min(m_us * 2, 5000);
  }
  void Busy() { m_us = 50; }

 private:
  int m_us = 50;
};

// The items after which this rank ends itself, 0 for never (PIXOLT_TEST_FAIL_RANK=RANK[:ITEMS],
// one item by default): how the tests show a rank dying in the middle of a run.
int ItemsBeforeFailing() {
  const char* text = std::getenv("PIXOLT_TEST_FAIL_RANK");
  if (!text || !*text || std::atoi(text) != Rank()) return 0;
  const char* items = std::strchr(text, ':');
  return items ? std::max(1, std::atoi(items + 1)) : 1;
}

}  // namespace

void StartMpi(int& argc, char**& argv) {
  int provided = 0;
  // The items are handed out from the worker thread of a progress dialog, the job is ended from
  // main: never at the same time.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  if (provided < MPI_THREAD_SERIALIZED) throw std::runtime_error("MPI gives no serialized threads");
  // Errors come back as codes: rank 0 ends with a message of its own instead of a core dump.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  // Read once here: any thread asks for them later, and only the dispatcher may call MPI then.
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &g_ranks);
}

int Rank() {
  return g_rank;
}

int Ranks() {
  return g_ranks;
}

void FinishMpi(bool failed) {
  if (failed) MPI_Abort(MPI_COMM_WORLD, 1);
  MPI_Finalize();
}

double SilenceLimit() {
  const char* text = std::getenv("PIXOLT_RANK_TIMEOUT");
  const double seconds = text ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 60.0;
}

namespace {

// Rank 0's side of the job: the queue of items, the item each rank works on, and the one place
// that talks to MPI (under its mutex, so the thread level "serialized" is enough).
class Dispatcher {
 public:
  struct Ticket {
    bool done = false;
    bool cancelled = false;
    std::string reply;
    std::string error;  // set when done without a reply
    int rank = -1;      // who answered
  };
  using TicketPtr = std::shared_ptr<Ticket>;

  std::mutex& Mutex() { return m_mutex; }

  // The rest under Mutex().
  TicketPtr Submit(std::uint8_t kind, int slots, std::string request) {
    Start();
    auto ticket = std::make_shared<Ticket>();
    m_queue.push_back(Job{++m_id, kind, std::max(1, slots), std::move(request), ticket});
    return ticket;
  }
  // A queued item is dropped; one being worked on keeps its rank until its reply comes.
  void Cancel(const TicketPtr& ticket) {
    ticket->cancelled = true;
    std::erase_if(m_queue, [&](const Job& job) { return job.ticket == ticket; });
  }
  // Sends what can go, takes in what came; true when anything happened.
  bool Pump() {
    Start();
    const double now = Now();
    bool moved = false;
    for (int rank = 1; rank < int(m_ranks.size()); ++rank) {
      Rank& r = m_ranks[std::size_t(rank)];
      if (r.gone) continue;
      const bool sending = m_outbox.Busy(rank);
      if (!sending && !m_queue.empty() && int(r.jobs.size()) < m_queue.front().slots) {
        Job& job = r.jobs.emplace_back(std::move(m_queue.front()));
        m_queue.pop_front();
        Packer p;
        p.Put(job.id).Put(job.kind);
        std::string bytes = p.Take() + job.request;
        m_traffic[job.kind].sent += bytes.size();
        m_outbox.Post(rank, std::move(bytes), kWork);
        if (r.jobs.size() == 1) r.heard = now;
        moved = true;
      } else if ((!r.jobs.empty() || sending) && now - r.heard > m_limit) {
        GiveUp(rank, "Rank " + std::to_string(rank) + " sent nothing for " + std::to_string(int(m_limit)) +
                         " s while working on an item: it is taken as gone");
      }
    }
    Message m;
    while (Poll(MPI_ANY_SOURCE, m)) {
      moved = true;
      Rank& r = m_ranks[std::size_t(m.source)];
      r.heard = Now();
      if (m.tag != kReply) continue;
      Unpacker u(m.bytes);
      const auto id = u.Get<std::uint32_t>();
      const auto job = std::find_if(r.jobs.begin(), r.jobs.end(), [&](const Job& j) { return j.id == id; });
      if (job == r.jobs.end()) continue;
      Ticket& t = *job->ticket;
      ++m_traffic[job->kind].items;
      m_traffic[job->kind].received += m.bytes.size();
      if (u.Get<std::uint8_t>() != 0)
        t.reply = u.GetString();
      else
        t.error = "Rank " + std::to_string(m.source) + " failed: " + u.GetString();
      t.rank = m.source;
      t.done = true;
      r.jobs.erase(job);
    }
    if (m_live == 0) {
      for (Job& job : m_queue) Fail(*job.ticket, m_lost.back() + "; no rank is left to work");
      m_queue.clear();
    }
    return moved;
  }
  // Why each rank given up was, in order; they take no more items.
  std::vector<std::string> TakeLost() { return std::exchange(m_lost, {}); }
  Traffic TrafficOf(std::uint8_t kind) const { return m_traffic[kind]; }
  bool Gone(int rank) const { return rank < int(m_ranks.size()) && m_ranks[std::size_t(rank)].gone; }

 private:
  struct Job {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    int slots = 1;  // items of this kind a rank takes at once
    std::string request;
    TicketPtr ticket;
  };
  struct Rank {
    std::vector<Job> jobs;  // in flight
    double heard = 0.0;
    bool gone = false;
  };
  static void Fail(Ticket& t, const std::string& error) {
    t.error = error;
    t.done = true;
  }
  void Start() {
    if (!m_ranks.empty()) return;
    m_ranks.resize(std::size_t(Ranks()));
    m_live = Ranks() - 1;
    m_outbox.Start(Ranks());
    m_limit = SilenceLimit();
  }
  // The rank's item goes back to the front of the queue for the others.
  void GiveUp(int rank, const std::string& why) {
    Rank& r = m_ranks[std::size_t(rank)];
    r.gone = true;
    --m_live;
    m_lost.push_back(why);
    for (auto job = r.jobs.rbegin(); job != r.jobs.rend(); ++job)
      if (!job->ticket->cancelled) m_queue.push_front(std::move(*job));
    r.jobs.clear();
  }

  std::mutex m_mutex;
  std::deque<Job> m_queue;
  std::vector<Rank> m_ranks;
  int m_live = 0;
  std::vector<std::string> m_lost;
  std::array<Traffic, 256> m_traffic{};
  std::uint32_t m_id = 0;
  double m_limit = 60.0;
  Outbox m_outbox;

 public:
  Outbox& Out() { return m_outbox; }
};

Dispatcher g_dispatcher;

}  // namespace

FarmResult Farm(std::uint8_t kind, int slots, const std::vector<std::string>& requests,
                std::vector<std::string>& replies, const std::function<void(int)>& onReply,
                const std::function<bool()>& stop) {
  const int n = int(requests.size());
  FarmResult result;
  result.itemsByRank.assign(std::size_t(Ranks()), 0);
  replies.assign(std::size_t(n), std::string());
  std::vector<Dispatcher::TicketPtr> tickets(static_cast<std::size_t>(n));
  std::vector<int> pending(static_cast<std::size_t>(n));
  auto cancelAll = [&] {
    std::lock_guard lock(g_dispatcher.Mutex());
    for (int i : pending) g_dispatcher.Cancel(tickets[std::size_t(i)]);
  };
  try {
    {
      std::lock_guard lock(g_dispatcher.Mutex());
      for (int i = 0; i < n; ++i) {
        tickets[std::size_t(i)] = g_dispatcher.Submit(kind, slots, requests[std::size_t(i)]);
        pending[std::size_t(i)] = i;
      }
    }
    Backoff backoff;
    while (!pending.empty()) {
      if (stop && stop()) {
        cancelAll();
        return result;
      }
      std::vector<int> landed;
      {
        std::lock_guard lock(g_dispatcher.Mutex());
        if (g_dispatcher.Pump()) backoff.Busy();
        std::erase_if(pending, [&](int i) {
          if (!tickets[std::size_t(i)]->done) return false;
          landed.push_back(i);
          return true;
        });
      }
      for (int i : landed) {
        Dispatcher::Ticket& t = *tickets[std::size_t(i)];
        if (!t.error.empty()) {
          result.error = t.error;
          cancelAll();
          return result;
        }
        replies[std::size_t(i)] = std::move(t.reply);
        ++result.itemsByRank[std::size_t(t.rank)];
        if (onReply) onReply(i);
      }
      if (landed.empty()) backoff.Idle();
    }
  } catch (const std::exception& e) {
    result.error = e.what();
    cancelAll();
    return result;
  }
  result.ok = true;
  return result;
}

std::optional<std::string> Call(std::uint8_t kind, int slots, const std::string& request,
                                const std::function<bool()>& stop, int* answeredBy) {
  Dispatcher::TicketPtr ticket;
  {
    std::lock_guard lock(g_dispatcher.Mutex());
    ticket = g_dispatcher.Submit(kind, slots, request);
  }
  Backoff backoff;
  for (;;) {
    {
      std::lock_guard lock(g_dispatcher.Mutex());
      if (stop && stop()) {
        g_dispatcher.Cancel(ticket);
        return std::nullopt;
      }
      if (g_dispatcher.Pump()) backoff.Busy();
      if (ticket->done) {
        if (!ticket->error.empty()) throw std::runtime_error(ticket->error);
        if (answeredBy) *answeredBy = ticket->rank;
        return std::move(ticket->reply);
      }
    }
    backoff.Idle();
  }
}

Traffic TrafficOf(std::uint8_t kind) {
  std::lock_guard lock(g_dispatcher.Mutex());
  return g_dispatcher.TrafficOf(kind);
}

std::vector<std::string> TakeRanksLost() {
  std::lock_guard lock(g_dispatcher.Mutex());
  return g_dispatcher.TakeLost();
}

bool Dismiss() {
  std::lock_guard lock(g_dispatcher.Mutex());
  const int ranks = Ranks();
  const double limit = SilenceLimit();
  Outbox& outbox = g_dispatcher.Out();
  std::vector<bool> gone(std::size_t(ranks), false);
  std::vector<double> heard(std::size_t(ranks), Now());
  int left = ranks - 1;
  // Ranks given up during the run are not waited for again, but the job is not whole.
  bool whole = true;
  for (int rank = 1; rank < ranks; ++rank)
    if (g_dispatcher.Gone(rank)) {
      gone[std::size_t(rank)] = true;
      --left;
      whole = false;
    }
  try {
    outbox.Start(ranks);
    std::vector<bool> told(std::size_t(ranks), false);
    Backoff backoff;
    Message m;
    while (left > 0) {
      for (int rank = 1; rank < ranks; ++rank)
        if (!told[std::size_t(rank)] && !gone[std::size_t(rank)] && !outbox.Busy(rank)) {
          outbox.Post(rank, std::string(), kDone);
          told[std::size_t(rank)] = true;
        }
      if (Poll(MPI_ANY_SOURCE, m)) {
        backoff.Busy();
        heard[std::size_t(m.source)] = Now();
        if (m.tag == kBye && !gone[std::size_t(m.source)]) {
          gone[std::size_t(m.source)] = true;
          --left;
        }
        continue;
      }
      const double now = Now();
      for (int rank = 1; rank < ranks; ++rank)
        if (!gone[std::size_t(rank)] && now - heard[std::size_t(rank)] > limit) {
          gone[std::size_t(rank)] = true;
          --left;
          whole = false;
        }
      backoff.Idle();
    }
  } catch (const std::exception&) {
    return false;
  }
  return whole;
}

int Serve(const ItemHandler& handler) {
  int itemsBeforeFailing = ItemsBeforeFailing();
  struct Running {
    std::uint32_t id;
    std::future<std::string> work;
  };
  std::vector<Running> running;
  auto lastBeat = std::chrono::steady_clock::now();
  Backoff backoff;
  Message m;
  try {
    for (;;) {
      bool moved = false;
      if (Poll(0, m)) {
        moved = true;
        if (m.tag == kDone) {
          // Rank 0 has every reply it needed; what still runs belongs to stopped runs.
          for (Running& r : running) r.work.wait();
          Send(std::string(), 0, kBye);
          return 0;
        }
        if (m.tag == kWork) {
          Unpacker u(m.bytes);
          const auto id = u.Get<std::uint32_t>();
          const auto kind = u.Get<std::uint8_t>();
          std::string request = m.bytes.substr(sizeof id + sizeof kind);
          running.push_back(
              {id, std::async(std::launch::async, [&handler, kind, request = std::move(request)] {
                 return handler(kind, request);
               })});
        }
      }
      for (auto r = running.begin(); r != running.end();) {
        if (r->work.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
          ++r;
          continue;
        }
        Packer reply;
        reply.Put(r->id);
        try {
          reply.Put(std::uint8_t(1)).PutString(r->work.get());
        } catch (const std::exception& e) {
          reply.Put(std::uint8_t(0)).PutString(e.what());
        }
        Send(reply.Take(), 0, kReply);
        if (itemsBeforeFailing > 0 && --itemsBeforeFailing == 0) _exit(3);
        r = running.erase(r);
        moved = true;
      }
      const auto now = std::chrono::steady_clock::now();
      if (!running.empty() && now - lastBeat >= kBeatPeriod) {
        Send(Packer().Put(running.front().id).Take(), 0, kBeat);
        lastBeat = now;
      }
      if (moved)
        backoff.Busy();
      else
        backoff.Idle();
    }
  } catch (const std::exception&) {
    // Rank 0 is gone or the job is ending: nothing left to serve.
    return 1;
  }
}

}  // namespace distributed

}  // namespace pixolt
