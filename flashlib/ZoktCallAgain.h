// Requests the firmware may answer "call again": how long the program waits
// between the calls, and how long in all, on its own clock, before it gives
// up. A call-again answer is never taken for done: the request is repeated
// until an answer that is not "call again", the end of its budget, or an
// ending signal (held or not), which ends the wait at its next call.
#pragma once
#include "HuxErrorId.h"
#include "HuxTypes.h"

// Between two calls.
#define ZOKT_CALL_AGAIN_DELAY_US 50000u
// An update the firmware carries out while it asks to be called again (a
// region's, the update library's): minutes on a real ME.
#define ZOKT_CALL_AGAIN_UPDATE_BUDGET_US 300000000ull
// Any other request (a data page, a session's allocation, capsule or free).
#define ZOKT_CALL_AGAIN_REQUEST_BUDGET_US 10000000ull

enum ZOKT_CALL_AGAIN_END : UINT8 {
    eZOKT_CALL_AGAIN_ANSWERED = 0,  // the last answer was not "call again" (its status tells the rest)
    eZOKT_CALL_AGAIN_BUDGET = 1,    // still "call again" when the budget ran out
    eZOKT_CALL_AGAIN_SIGNAL = 2,    // an ending signal arrived: no further call
};

// One call (`call` counts from 0): the request's status, and callAgain set
// when the answer asks to be called again.
typedef ENUM_ERR_ID (*ZOKT_CALL_FUNC)(void* context, UINT32 call, UINT8& callAgain);

// What one wait came to.
struct ZOKT_CALL_AGAIN_WAIT {
    ZOKT_CALL_AGAIN_END End;
    ENUM_ERR_ID Status;  // of the last call
    UINT32 Calls;        // calls made
    UINT64 WaitedUs;     // on the run's clock, from the first call
};

// Calls `call` and, while it answers "call again" without an error, calls it
// again after ZOKT_CALL_AGAIN_DELAY_US until `budgetUs` has passed since the
// first call or (`signalEnds`) an ending signal arrived. A clean-up (a free)
// is not cut short by the signal that ends the run: its budget bounds it.
ZOKT_CALL_AGAIN_WAIT Zokt_CallWhileAskedAgain(ZOKT_CALL_FUNC call, void* context, UINT64 budgetUs, bool signalEnds);

// The line of a wait that ended without an answer: that the firmware kept
// asking to be called again for `what`, and why the program stopped asking.
void Zokt_SayCallAgainEnded(const ZOKT_CALL_AGAIN_WAIT& wait, const char* what);
