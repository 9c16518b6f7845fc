// The commands of the brevio tool. Each takes the arguments after its name and
// returns the exit code: 0 success, 1 the library reported a failure, 2 the
// command line or its text was not usable.
#pragma once

#include <string>
#include <vector>

namespace brevio::cli {

using Args = std::vector<std::string>;

int RunSend(const Args& args);
int RunBatch(const Args& args);
int RunSession(const Args& args);
int RunLogin(const Args& args);
int RunBalance(const Args& args);

extern const char kSendHelp[];
extern const char kBatchHelp[];
extern const char kSessionHelp[];
extern const char kLoginHelp[];
extern const char kBalanceHelp[];

}  // namespace brevio::cli
