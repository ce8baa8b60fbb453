// The ZOKT version handshake: asks whether the firmware speaks ZOKT, which
// version, and whether it has a greeting text or wants its own error text
// shown in place of the program's.
#include "SmiTransport.h"
#include "TKXPhysMem.h"
#include "TKXString.h"
#include "ZoktFormat.h"
#include "ZoktOutcome.h"

UINT16 g_ZoktVer = 0;
// The handshake's greeting, kept from the first answer that carried one.
static ZOKT_ANSWER_TEXT s_Greeting;
static UINT8 bRS_ERR_OUT = 0;

ENUM_ERR_ID Zokt_VersionCheck() {
    g_ZoktVer = 0;
    if (gpIntrBuf == nullptr) return eEID_BIOS_BUFFER_ALLOC;
    UINT8* request = AllocMem(ZOKT_REQUEST_SIZE + 4);
    if (request == nullptr) return eEID_MEM_ALLOC;
    MemSet(request, 0, ZOKT_REQUEST_SIZE);

    // Descriptor without function bit, a type-0 header without record, the terminator.
    Zokt_Desc_Header(request, 0);
    Zokt_Ext_Header(request, ZOKT_EXT_TC_VERSION, 1);
    Zokt_TC_End_Header(request, ZOKT_EXT_TC_VERSION, 0);
    MemCpy(gpIntrBuf, request, ZOKT_REQUEST_SIZE);
    Zokt_SMI_26();
    FreeMem(request);

    if (!Zokt_LastAnswered()) return eEID_NO_ERROR;
    ZOKT_ANSWER_TEXT kept;
    if (Zokt_KeepAnswerText(kept, "", "")) s_Greeting = kept;
    if ((kept.ReturnStatus & ZOKT_RS_ERR_OUT) != 0) {
        bRS_ERR_OUT = 1;
        return eEID_ZOKT_OEM_ERROR;
    }
    g_ZoktVer = reinterpret_cast<const ZOKT_STRUCT_V2*>(gpIntrBuf)->Version;
    return eEID_NO_ERROR;
}

UINT16 Zokt_GetVer() {
    // A firmware without ZOKT leaves the version 0, so it is asked again each time.
    if (g_ZoktVer == 0) Zokt_VersionCheck();
    return g_ZoktVer;
}

const char* Zokt_GetOEMString() { return s_Greeting.Text; }
UINT8 Zokt_GetRS_ERR_OUT() { return bRS_ERR_OUT; }
UINT8 Zokt_RS_DIS_OEMSTR() { return s_Greeting.HaveText; }
