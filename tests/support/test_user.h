#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Throw-away users for the headless sessions the tests run: compositors and shells refuse
// root or behave differently for it, so each session runs as a uid that no account and no
// process has, which makes every process of that uid the test's own.
namespace testsupport {

// Claims such a uid (a claim file settles tests that meet on one); throws when none is free.
uid_t claimUnusedUid();
// Gives the claim up once the uid's processes are gone.
void releaseUid(uid_t uid);

// Makes the folder path with mode, owned by uid; throws when it cannot.
void makeOwned(const std::string& path, mode_t mode, uid_t uid);

// The pids of every process now.
std::vector<std::string> processIds();
// The owner of process pid; -1 once it is gone.
uid_t processUid(const std::string& pid);
// Processes of uid running now whose name is name, such as "marvot".
std::vector<pid_t> userProcesses(uid_t uid, const std::string& name);

// Kills every process of uid and waits until they are gone (at most a second).
void killUser(uid_t uid);
// Removes the display locks and sockets in /tmp that a server of uid (Xwayland, Xvfb)
// left there: in the sticky /tmp no other user may take those display numbers over.
void removeXLeftOvers(uid_t uid);

// Makes /tmp/.X11-unix and /tmp/.ICE-unix root's (1777, sticky), as the system makes them at
// boot: a server or session of another test's user may have made one as its own first, and
// Xwayland, Xvfb and the session managers' ICE listeners of every other user then refuse it.
void claimSharedSocketFolders();

// The start of an argv that runs the rest where /etc/passwd has an account name for uid
// with home home, in a mount namespace of its own (the machine's accounts untouched):
// X servers let in the local user by name, and D-Bus wants one. passwdFile is written.
std::vector<std::string> withAccount(uid_t uid, const std::string& name, const std::string& home,
                                     const std::string& passwdFile);

// argv run as uid with only environment ("NAME=value" words).
std::vector<std::string> asUid(uid_t uid, const std::vector<std::string>& environment,
                               const std::vector<std::string>& argv);

}  // namespace testsupport
