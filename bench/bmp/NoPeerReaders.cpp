// A build without Qt (and so without the peers' libraries) compares TBitmap with the cost of
// reading the file alone.

#include "bench/bmp/PeerReaders.h"

namespace bcd::bench {

std::vector<TPeerReader> PeerReaders() { return {}; }

}  // namespace bcd::bench
