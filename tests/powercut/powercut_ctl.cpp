// powercut-ctl SOCKET COMMAND [N]: one control command to a powercut-fs.
// Prints what the command answers (status: "ops=5 armed=3 reached=yes
// mode=strict", fit for the shell's eval); exits 1 when the file system
// refuses the command, 2 when it cannot be reached.

#include <cstdio>
#include <exception>
#include <string>

#include "protocol.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: powercut-ctl SOCKET status | reset | arm N | apply | cut | sync\n"
                 "  status  ops since reset or arm, the armed cut, whether its step has passed, the mode\n"
                 "  reset   counts from 0, nothing armed\n"
                 "  arm N   counts from 0; the cut falls right after the N-th mutating operation\n"
                 "  apply   the mount shows what was durable at the armed cut (fails if not reached)\n"
                 "  cut     the mount shows what is durable now\n"
                 "  sync    everything is durable now, as after sync(1)\n");
    return 2;
  }
  std::string command = argv[2];
  for (int i = 3; i < argc; ++i) command += std::string(" ") + argv[i];
  try {
    const powercut::Reply reply = powercut::request(argv[1], command);
    if (!reply.ok) {
      std::fprintf(stderr, "powercut-ctl: %s\n", reply.text.c_str());
      return 1;
    }
    if (!reply.text.empty()) std::printf("%s\n", reply.text.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "powercut-ctl: %s\n", error.what());
    return 2;
  }
}
