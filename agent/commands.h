// The commands of brevio-agent. Each takes the arguments after its name and
// returns the exit code: 0 done, 1 the store or the gateway failed, 2 the command
// line or the configuration cannot be used.
#pragma once

#include <string>
#include <vector>

namespace brevio::agent {

using Args = std::vector<std::string>;

int RunInit(const Args& args);
int RunStatus(const Args& args);
int RunRequeue(const Args& args);
int RunEnqueue(const Args& args);
int RunAgent(const Args& args);
int RunToken(const Args& args);

extern const char kInitHelp[];
extern const char kStatusHelp[];
extern const char kRequeueHelp[];
extern const char kEnqueueHelp[];
extern const char kRunHelp[];
extern const char kTokenHelp[];

class Store;
// Whether the store's schema is the one this agent knows; else why not.
bool CheckSchema(Store& store, std::string& error);

// Prints "brevio-agent COMMAND: error" and a pointer to the help; returns 2.
int UsageError(const char* command, const std::string& error);
// Prints "brevio-agent COMMAND: error"; returns 1.
int Failure(const char* command, const std::string& error);

}  // namespace brevio::agent
