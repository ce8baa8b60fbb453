// Registration of an option module from its one record.
#include "YozModule.h"
#include "YozZozRecords.h"

ENUM_ERR_ID YOZ_DeclareModule(const YOZ_MODULE& m) {
    if (m.Status.Id != 0) {
        ENUM_ERR_ID status = YOZ_ZOZ_RegisterModule(m.Status.Id, m.Status.Word);
        if (status != eEID_NO_ERROR) return status;
        if (m.Status.Form != HUX_WORD_WHOLE) HuxDeclareOptionWord(m.Status.Word, m.Status.Form);
    }
    const char* word = m.Word != nullptr ? m.Word : m.LeftOut.Word != nullptr ? m.LeftOut.Word : m.Status.Word;
    HuxDeclareCompat(m.Item, m.Kind, word);
    if (m.LeftOut.Word != nullptr) HuxDeclareLeftOutByOwnPower(m.Item, m.LeftOut.Word, m.LeftOut.When);
    if (m.Option.Text != nullptr) HuxDeclareOptionWord(m.Option.Text, m.Option.Form);
    if (m.Check.Slot != nullptr) *m.Check.Slot = m.Check.Record;
    return eEID_NO_ERROR;
}

ENUM_ERR_ID YOZ_RegisterModule(TKXQueueItemList& items, const YOZ_MODULE& m) {
    ENUM_ERR_ID status = YOZ_DeclareModule(m);
    if (status == eEID_NO_ERROR) items.push_back(m.Item);
    return status;
}
