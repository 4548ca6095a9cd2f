// The fetch broker's benchmark: a 1 MiB answer fetched through BrokerFetch
// from the test host (a network namespace of the bench's own), beside
// libcurl fetching it with a fresh handle and connection each time, and the
// curl program for reference; interleaved rounds, goal 1.5x of libcurl.
#pragma once

namespace fernwick::bench {

// Runs the rounds inside the test host by starting this program again
// there with "--fetch-inside"; self is this program's path.
int FetchRounds(const char* self, int per_round, int rounds);
// The rounds themselves, inside the test host.
int FetchRoundsInside(int per_round, int rounds);

}  // namespace fernwick::bench
