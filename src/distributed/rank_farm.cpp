#include "distributed/rank_farm.h"

#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>

#include "distributed/byte_pack.h"

namespace pixolt {

namespace distributed {

namespace {

enum Tag : int { kWork = 1, kReply = 2, kBeat = 3, kDone = 4, kBye = 5 };

constexpr auto kBeatPeriod = std::chrono::milliseconds(1000);

// Each Farm call has its own number: replies of items of a stopped call that come in later are
// dropped by it.
std::uint32_t g_call = 0;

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

Outbox g_outbox;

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

// The rank that ends itself after its first item (PIXOLT_TEST_FAIL_RANK): how the tests show a
// rank dying in the middle of a run.
bool FailsAfterFirstItem() {
  const char* rank = std::getenv("PIXOLT_TEST_FAIL_RANK");
  return rank && *rank && std::atoi(rank) == Rank();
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
}

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int Ranks() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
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

FarmResult Farm(std::uint8_t kind, const std::vector<std::string>& requests,
                std::vector<std::string>& replies, const std::function<void(int)>& onReply,
                const std::function<bool()>& stop) {
  const int ranks = Ranks();
  const int n = int(requests.size());
  const std::uint32_t call = ++g_call;
  const double limit = SilenceLimit();
  FarmResult result;
  result.itemsByRank.assign(std::size_t(ranks), 0);
  replies.assign(std::size_t(n), std::string());
  std::vector<int> working(std::size_t(ranks), -1);  // the item each rank has, -1 none
  std::vector<double> heard(std::size_t(ranks), Now());
  int next = 0;
  int left = n;
  try {
    g_outbox.Start(ranks);
    Backoff backoff;
    Message m;
    while (left > 0) {
      if (stop && stop()) return result;
      // A rank still receiving an item of a stopped call gets the next one when that is through.
      std::vector<bool> sending(std::size_t(ranks), false);
      for (int rank = 1; rank < ranks; ++rank) {
        sending[std::size_t(rank)] = g_outbox.Busy(rank);
        if (next < n && working[std::size_t(rank)] < 0 && !sending[std::size_t(rank)]) {
          Packer p;
          p.Put(call).Put(std::int32_t(next)).Put(kind);
          g_outbox.Post(rank, p.Take() + requests[std::size_t(next)], kWork);
          working[std::size_t(rank)] = next++;
          heard[std::size_t(rank)] = Now();
        }
      }
      if (!Poll(MPI_ANY_SOURCE, m)) {
        const double now = Now();
        for (int rank = 1; rank < ranks; ++rank)
          if ((working[std::size_t(rank)] >= 0 || sending[std::size_t(rank)]) &&
              now - heard[std::size_t(rank)] > limit) {
            result.error = "Rank " + std::to_string(rank) + " sent nothing for " +
                           std::to_string(int(limit)) + " s while working on an item: it is taken as gone";
            return result;
          }
        backoff.Idle();
        continue;
      }
      backoff.Busy();
      heard[std::size_t(m.source)] = Now();
      if (m.tag != kReply) continue;
      Unpacker u(m.bytes);
      if (u.Get<std::uint32_t>() != call) continue;  // an item of a stopped call
      const int item = u.Get<std::int32_t>();
      const bool ok = u.Get<std::uint8_t>() != 0;
      std::string payload = u.GetString();
      if (!ok) {
        result.error = "Rank " + std::to_string(m.source) + " failed: " + payload;
        return result;
      }
      if (item < 0 || item >= n || working[std::size_t(m.source)] != item)
        throw std::runtime_error("a rank answered an item it was not given");
      replies[std::size_t(item)] = std::move(payload);
      working[std::size_t(m.source)] = -1;
      ++result.itemsByRank[std::size_t(m.source)];
      --left;
      if (onReply) onReply(item);
    }
  } catch (const std::exception& e) {
    result.error = e.what();
    return result;
  }
  result.ok = true;
  return result;
}

bool Dismiss() {
  const int ranks = Ranks();
  const double limit = SilenceLimit();
  std::vector<bool> gone(std::size_t(ranks), false);
  std::vector<double> heard(std::size_t(ranks), Now());
  int left = ranks - 1;
  bool whole = true;
  try {
    g_outbox.Start(ranks);
    std::vector<bool> told(std::size_t(ranks), false);
    Backoff backoff;
    Message m;
    while (left > 0) {
      for (int rank = 1; rank < ranks; ++rank)
        if (!told[std::size_t(rank)] && !g_outbox.Busy(rank)) {
          g_outbox.Post(rank, std::string(), kDone);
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
  const bool failAfterFirst = FailsAfterFirstItem();
  Backoff backoff;
  Message m;
  try {
    for (;;) {
      if (!Poll(0, m)) {
        backoff.Idle();
        continue;
      }
      backoff.Busy();
      if (m.tag == kDone) {
        Send(std::string(), 0, kBye);
        return 0;
      }
      if (m.tag != kWork) continue;
      Unpacker u(m.bytes);
      const auto call = u.Get<std::uint32_t>();
      const auto item = u.Get<std::int32_t>();
      const auto kind = u.Get<std::uint8_t>();
      const std::string request = m.bytes.substr(sizeof call + sizeof item + sizeof kind);
      auto work = std::async(std::launch::async, [&] { return handler(kind, request); });
      while (work.wait_for(kBeatPeriod) != std::future_status::ready)
        Send(Packer().Put(call).Take(), 0, kBeat);
      Packer reply;
      reply.Put(call).Put(item);
      try {
        const std::string payload = work.get();
        reply.Put(std::uint8_t(1)).PutString(payload);
      } catch (const std::exception& e) {
        reply.Put(std::uint8_t(0)).PutString(e.what());
      }
      Send(reply.Take(), 0, kReply);
      if (failAfterFirst) _exit(3);
    }
  } catch (const std::exception&) {
    // Rank 0 is gone or the job is ending: nothing left to serve.
    return 1;
  }
}

}  // namespace distributed

}  // namespace pixolt
