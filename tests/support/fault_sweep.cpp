/*
 * Names the faults, counts how many operations each can strike and drives a sweep over every
 * (fault, position) pair. fault_positions maps each fault to one count of the clean run.
 * for_each_fault walks kEveryFault and calls the visitor once per position under a trace label.
 */
#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>

namespace test_support {

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::write_fails:
            return "write fails";
        case Fault::disk_full:
            return "disk full";
        case Fault::rename_fails:
            return "rename fails";
        case Fault::sync_fails:
            return "sync fails";
        case Fault::power_cut:
            return "power cut";
        case Fault::none:
            break;
    }
    return "none";
}

// rename_fails and sync_fails strike renames and syncs. Every other armed fault (write fails, disk
// full, power cut) is placed among the writes, and none has no position.
int fault_positions(Fault fault, const platform::FaultyFiles::Counts& counts) {
    switch (fault) {
        case Fault::rename_fails:
            return counts.renames;
        case Fault::sync_fails:
            return counts.syncs;
        case Fault::none:
            return 0;
        default:
            return counts.writes;
    }
}

std::string FaultCase::label() const {
    return std::string(fault_name(fault)) + " at " + std::to_string(at) + " of " +
           std::to_string(of);
}

void for_each_fault(const platform::FaultyFiles::Counts& counts,
                    const std::function<void(const FaultCase&)>& visit) {
    // E.g. counts of 3 writes, 1 rename and 2 syncs give 3+3+1+2+3 = 12 visits. HasFailure is
    // checked after each visit, so the sweep ends right after its first failing case.
    for (const Fault fault : kEveryFault) {
        const int of = fault_positions(fault, counts);
        for (int at = 1; at <= of; ++at) {
            const FaultCase one{fault, at, of};
            {
                SCOPED_TRACE(one.label());
                visit(one);
            }
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

}  // namespace test_support
