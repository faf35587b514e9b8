// Every fault of the fault-injecting file layer at every operation it can strike: the table the
// store tests sweep. A sweep runs the operation once without a fault to count its writes, renames
// and syncs, then once per fault and position; the test resets its files before each run and
// checks what is left after it.
#pragma once
#include <functional>
#include <string>

#include "platform/files_faults.h"

namespace test_support {

using Fault = platform::FaultyFiles::Fault;

// The faults a sweep tries, in the order it tries them.
inline constexpr Fault kEveryFault[] = {Fault::write_fails, Fault::disk_full, Fault::rename_fails,
                                        Fault::sync_fails, Fault::power_cut};

// "write fails", "disk full", ...
const char* fault_name(Fault fault);

// How many operations of a run with these counts the fault can strike.
int fault_positions(Fault fault, const platform::FaultyFiles::Counts& counts);

// One run of a sweep: the fault, its position (1-based) and how many positions there are.
struct FaultCase {
    Fault fault = Fault::none;
    int at = 0;
    int of = 0;
    // "power cut at 2 of 5", for SCOPED_TRACE.
    std::string label() const;
};

// Calls `visit` for every fault at every position the counts give, in kEveryFault's order, each
// under a SCOPED_TRACE of its label; stops once the running test has failed (its first failing
// case says enough), so `visit` may use ASSERT_ macros.
void for_each_fault(const platform::FaultyFiles::Counts& counts,
                    const std::function<void(const FaultCase&)>& visit);

}  // namespace test_support
