// The bounded wait on a firmware that answers "call again".
#include "ZoktCallAgain.h"
#include "HuxCore.h"
#include "TKXOutput.h"
#include "TKXPortIo.h"
#include "TKXSignal.h"

ZOKT_CALL_AGAIN_WAIT Zokt_CallWhileAskedAgain(ZOKT_CALL_FUNC call, void* context, UINT64 budgetUs, bool signalEnds) {
    ZOKT_CALL_AGAIN_WAIT wait = {eZOKT_CALL_AGAIN_ANSWERED, eEID_NO_ERROR, 0, 0};
    const UINT64 start = TKX_ClockUs();
    for (;;) {
        UINT8 callAgain = 0;
        wait.Status = call(context, wait.Calls++, callAgain);
        if (wait.Status != eEID_NO_ERROR || callAgain == 0) break;
        Delay(ZOKT_CALL_AGAIN_DELAY_US);
        wait.WaitedUs = TKX_ClockUs() - start;
        if (signalEnds && TKX_EndSignalArrived()) {
            wait.End = eZOKT_CALL_AGAIN_SIGNAL;
            break;
        }
        if (wait.WaitedUs >= budgetUs) {
            wait.End = eZOKT_CALL_AGAIN_BUDGET;
            break;
        }
    }
    wait.WaitedUs = TKX_ClockUs() - start;
    return wait;
}

void Zokt_SayCallAgainEnded(const ZOKT_CALL_AGAIN_WAIT& wait, const char* what) {
    if (wait.End == eZOKT_CALL_AGAIN_ANSWERED) return;
    TKX_EndProgressLine();
    const char* plural = wait.Calls == 1 ? "" : "s";
    if (wait.End == eZOKT_CALL_AGAIN_SIGNAL) {
        WriteOut(" - The firmware kept asking to be called again for %s: stopped by a signal after %lu call%s.\n", what,
                 static_cast<unsigned long>(wait.Calls), plural);
        return;
    }
    WriteOut(" - The firmware kept asking to be called again for %s: given up after %lu call%s in %lu seconds.\n",
             what, static_cast<unsigned long>(wait.Calls), plural, static_cast<unsigned long>(wait.WaitedUs / 1000000u));
}
