/*
 * Loads n equal lines into a new instance for each mix of newInstance argument, line length and
 * line count, then prints byte and block counts at four moments, ending after a compact command.
 * The printed lines are the result.
 */
#include "editing_fixture.h"
using ekhost::CommandList;
using Probe = EditingTest;
TEST_F(Probe, Chunks) {
  for (int cs : {1044, 8192}) for (int len : {100, 900, 1012}) for (int n : {1, 2, 8, 10, 11, 20}) {
    EditView *w = newInstance(cs);
    MemoryStats f = memoryStats(w);
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += std::string(len, 'a') + "\n";
    ekhost::MemoryReader src(bytes);
    MemoryStats in{-1,-1}, c1{-1,-1};
    uint8_t moved = 9;
    // The stats command shares the load's list, so it reads the counts before that list ends.
    CommandList l; l.loadText(ekhost::ReadStream::callback, src.userData()).memoryStats(&in.bytes, &in.blocks).end();
    run(l, w);
    MemoryStats after = memoryStats(w);
    CommandList c; c.compact(&moved).memoryStats(&c1.bytes,&c1.blocks).end(); run(c, w);
    printf("cs %d len %d n %d: fresh %d/%d inlist %d/%d after %d/%d compact %d -> %d/%d\n", cs, len, n, f.bytes, f.blocks, in.bytes, in.blocks, after.bytes, after.blocks, moved, c1.bytes, c1.blocks);
    releaseInstance(w);
  }
}
