// brevio-agent enqueue: rows from the command line or from a list file.
#include <cstdio>

#include "commands.h"
#include "config.h"
#include "store.h"

namespace brevio::agent {

const char kEnqueueHelp[] = R"(Usage: brevio-agent enqueue --to NUMBER --text TEXT [options]
       brevio-agent enqueue --list FILE [--utf8] [options]

Adds rows to the outbox, as an application's INSERT would: one message to
--to, or one row for every entry of a list file in the format of
'brevio batch' (name, the three parts of the number, one separator, the
message). Prints the ids of the rows added.

  --to NUMBER       the destination number
  --text TEXT       the message (UTF-8)
  --name NAME       the recipient's name
  --list FILE       a list file, in code page 949 unless --utf8
  --utf8            the list file is UTF-8
  --from NUMBER     the sender's (call-back) number
  --url URL         the messages carry this URL
  --secret          the messages are sent scrambled
  --reserve WHEN    the gateway-side reservation, YYYYMMDD[HHMM[SS]]
  --store URI, --config FILE
)";

int RunEnqueue(const Args&) { return Failure("enqueue", "not available yet"); }

}  // namespace brevio::agent
