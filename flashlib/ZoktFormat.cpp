// Builders of the ZOKT request format, the SMI and the answer's text.
#include "ZoktFormat.h"
#include "SmiTransport.h"
#include "TKXString.h"
#include "ZoktOutcome.h"

static PZOKT_STRUCT_V2 Desc(UINT8* request) { return reinterpret_cast<PZOKT_STRUCT_V2>(request); }

static void PutU16(UINT8* p, UINT16 v) { MemCpy(p, &v, 2); }
static void PutU32(UINT8* p, UINT32 v) { MemCpy(p, &v, 4); }

void Zokt_Desc_Header(UINT8* request, UINT32 functionSelect) {
    Zokt_ResetOutcome();
    PZOKT_STRUCT_V2 d = Desc(request);
    d->Signature = ZOKT_SIGNATURE;
    d->Version = g_ZoktVer;
    d->RunningSize = ZOKT_DESC_SIZE;
    d->FunctionSelect = functionSelect;
    d->ExtHeaderOffset = ZOKT_DESC_SIZE;
    d->OsType = ZOKT_OS_LINUX;
}

void Zokt_Ext_Header(UINT8* request, UINT8 type, UINT8 subCount) {
    PZOKT_STRUCT_V2 d = Desc(request);
    UINT8* h = request + d->RunningSize;
    h[0] = type;
    h[1] = subCount;
    PutU16(h + 2, Zokt_RecordSize(type));
    d->RunningSize = static_cast<UINT16>(d->RunningSize + ZOKT_EXT_HDR_SIZE);
}

void Zokt_TC_End_Header(UINT8* request, UINT8 type, UINT8 records) {
    PZOKT_STRUCT_V2 d = Desc(request);
    d->RunningSize = static_cast<UINT16>(d->RunningSize + records * Zokt_RecordSize(type));
    PutU32(request + d->RunningSize, ZOKT_EXT_TBL_END);
    d->RunningSize = static_cast<UINT16>(d->RunningSize + 4);
}

void Zokt_SMI_26() {
    Zokt_OutcomeAsked(gpIntrBuf);
    CallOemSmi(SMI_CMD_ZOKT);
    Zokt_OutcomeAnswered(gpIntrBuf);
}

// The text an answer carries at its running size (at most 255 characters,
// never past the interface buffer); its length.
static UINT32 AnswerText(const UINT8* answer, char (&text)[256]) {
    text[0] = '\0';
    UINT32 at = reinterpret_cast<const ZOKT_STRUCT_V2*>(answer)->RunningSize;
    // The firmware's text may lack its terminator: stop at the buffer's end.
    UINT32 room = at < INTERFACE_BUFFER_SIZE ? INTERFACE_BUFFER_SIZE - at : 0;
    UINT32 n = 0;
    const char* src = reinterpret_cast<const char*>(answer + at);
    while (n < 255 && n < room && src[n] != '\0') {
        text[n] = src[n];
        ++n;
    }
    text[n] = '\0';
    return n;
}

UINT8 Zokt_KeepAnswerText(ZOKT_ANSWER_TEXT& kept, const char* lead, const char* tail) {
    kept.ReturnStatus = 0;
    kept.HaveText = 0;
    kept.Text[0] = '\0';
    if (gpIntrBuf == nullptr) return 0;
    kept.ReturnStatus = reinterpret_cast<const ZOKT_STRUCT_V2*>(gpIntrBuf)->dwRetuenStatus;
    if ((kept.ReturnStatus & ZOKT_RS_DIS_OEMSTR) == 0) return 0;
    char text[256];
    if (AnswerText(gpIntrBuf, text) == 0) return 0;
    UINT32 n = TKX_BoundedCopy(kept.Text, lead, 255);
    n += TKX_BoundedCopy(kept.Text + n, text, 255 - n);
    TKX_BoundedCopy(kept.Text + n, tail, 255 - n);
    kept.HaveText = 1;
    return 1;
}

UINT8 Zokt_SayAnswerText(const char* lead, const char* tail) {
    ZOKT_ANSWER_TEXT kept;
    if (!Zokt_KeepAnswerText(kept, "", "")) return 0;
    WriteOut("%s%s%s", lead, kept.Text, tail);
    return 1;
}
