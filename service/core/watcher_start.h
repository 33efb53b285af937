#pragma once

#include <string>

// The watchers are this program started again with an option of its own, detached from
// whoever started the launcher.
namespace marvot {

// The file this process runs, by its path: a program an upgrade replaced since is named
// by that path all the same. "" when it cannot be known.
std::string ownProgram();

// Runs this program again as `marvot option [argument]` in a session of its own, so that it
// belongs to no terminal, for a launcher that ends soon after: the watcher is its child
// until then, and is adopted by whoever adopts orphans. Its standard input and output are
// /dev/null, its standard error the caller's (the session's log), its folder "/"; nothing
// else of ours stays open but socket, when one is given (>= 0), as its descriptor 3. what
// names it in error ("the watcher"), with the system's reason when it could not start.
bool startWatcherProcess(const char* option, const char* argument, int socket,
                         const std::string& what, std::string& error);

}  // namespace marvot
