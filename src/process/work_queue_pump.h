#pragma once
// The pump thread of a finalisation: one process-wide work queue with one worker that runs
// one CPumpMessagesThread aimed at the progress dialog, so that the dialog keeps processing
// its messages while the interface thread sits in long point-cloud filters.

#include <memory>

#include "process/pump_target.h"

namespace pixolt {

namespace process {

// Creates the process-wide queue with one thread if there is none, and the pump item for
// the target if there is none, and queues the item. When the queue cannot be created no item
// is made, the queue is dropped and the result is false: the caller goes on without the pump
// (its dialog then refreshes only between its own steps).
bool StartPumpThread(std::shared_ptr<PumpTarget> target);

// Aborts the pump item, processes pending messages every 100 ms until the item has ended
// and cleared its slot, then destroys and deletes the queue. Harmless when nothing runs.
void StopPumpThread();

// Whether the process-wide queue exists.
bool HasPumpQueue();

}  // namespace process

}  // namespace pixolt
