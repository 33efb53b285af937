#pragma once

#include <string>
#include <vector>

#include "local_socket.h"

// wayfire's IPC (the ipc and ipc-rules plugins, 0.10 and later): a local socket carrying
// a 32-bit length in the machine's byte order and a JSON payload, each way.
namespace wayfire_ipc {

using Connection = local_socket::Connection;

// Connects to the socket WAYFIRE_SOCKET names; false with a message on stderr otherwise.
bool connect(Connection& connection);

// {"method": method, "data": data} framed for the socket.
std::string message(const std::string& method, const std::string& data);

// Sends message(method, data); sendRaw sends framed messages as they are, in one write.
bool send(const Connection& connection, const std::string& method, const std::string& data);
bool sendRaw(const Connection& connection, const std::string& messages);

// Reads one whole message (reply or event); false when the socket closed or failed.
bool receive(const Connection& connection, std::string& json);

// Sends a request and reads its reply (events before it are dropped).
bool request(const Connection& connection, const std::string& method, const std::string& data,
             std::string& reply);

// One output as list-outputs and the workspace events describe it.
struct Output {
  std::string name;
  long id = -1;
  long x = 0, y = 0, columns = 1;
};

// The outputs of a list-outputs reply.
std::vector<Output> parseOutputs(const std::string& json);

// The output an object with "name", "id" and "workspace" members describes.
Output parseOutput(const std::string& object);

// Workspace number (from 1, row by row as marvot counts them) of output's place in its grid.
inline long numberOf(const Output& output) { return output.y * output.columns + output.x + 1; }

}  // namespace wayfire_ipc
