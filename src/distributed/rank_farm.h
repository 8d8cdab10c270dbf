#pragma once
// Independent work items handed out over the ranks of an MPI job. Rank 0 queues the items and
// keeps each other rank supplied with a few of them, the next to whichever answers; the replies
// land in the items' own slots, so the outcome does not depend on who ran what. A worker beats
// while it works, so rank 0 tells a slow item from a rank that is gone, whose items then go to
// the others.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixolt {

namespace distributed {

// The reply to one request of a kind, on a worker rank; throws when the item cannot be done.
// Called on a thread of its own per item (several at once for items taken in several slots).
using ItemHandler = std::function<std::string(std::uint8_t kind, const std::string& request)>;

struct FarmResult {
  bool ok = false;
  std::string error;             // why not (empty when aborted)
  std::vector<int> itemsByRank;  // items each rank answered
};

// The job: MPI started with the thread level the farm needs (called once, from main); Rank() and
// Ranks() of the world. FinishMpi() ends MPI; with `failed` it ends every rank at once.
void StartMpi(int& argc, char**& argv);
int Rank();
int Ranks();
void FinishMpi(bool failed);

// Seconds a working rank may stay silent before rank 0 gives it up (PIXOLT_RANK_TIMEOUT, 60 by
// default).
double SilenceLimit();

// Rank 0: replies[i] for requests[i] from the other ranks, each taking up to `slots` at once;
// onReply(i) runs on this thread as each reply lands, in the order they land. Stops (ok false)
// when `stop` says so, a worker reports a failure or no worker is left.
FarmResult Farm(std::uint8_t kind, int slots, const std::vector<std::string>& requests,
                std::vector<std::string>& replies, const std::function<void(int)>& onReply,
                const std::function<bool()>& stop);

// Rank 0, from any thread (several at once): the reply to one request from another rank (which
// takes up to `slots` such items at once), or nothing when `stop` said so first. Throws with the
// reason when a rank failed on it or no rank is left.
std::optional<std::string> Call(std::uint8_t kind, int slots, const std::string& request,
                                const std::function<bool()>& stop, int* answeredBy = nullptr);

// Rank 0: why each rank given up since the last call was (it sent nothing for the silence limit
// while it had an item; its item went to another rank and it gets no more).
std::vector<std::string> TakeRanksLost();

// Rank 0: the bytes of the items of a kind sent to the other ranks and of their replies so far.
struct Traffic {
  std::uint64_t items = 0;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
};
Traffic TrafficOf(std::uint8_t kind);

// Rank 0: tells every worker to end and waits until each has (or is given up for silence); false
// when a rank was given up, now or during the run: MPI cannot be finished in order then.
bool Dismiss();

// Ranks > 0: answers rank 0's items until it says done; the exit code of the rank.
int Serve(const ItemHandler& handler);

}  // namespace distributed

}  // namespace pixolt
