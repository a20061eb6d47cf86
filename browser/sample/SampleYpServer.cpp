// zelk_sample_yp: serves the sample directory for scripts/run.sh.
#include <cstdio>
#include <cstdlib>

#include "browser/sample/SampleYp.h"

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 7180;
    if (!ServeSampleYp(port)) {
        std::fprintf(stderr, "zelk_sample_yp: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
