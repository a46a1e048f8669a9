// LOCWIN32, the locale calls: the workstation's locale and this process's
// Unicode tables.

#include "platform/netware/ClientCall.h"

#include <cstring>

namespace nw {

using namespace client;
using sim::Locale;

// Hands out the locale held in the network description and keeps a flag for this process's Unicode
// tables. NWInitUnicodeTables sets the flag and NWFreeUnicodeTables clears it; no table is built
// here, and the description can make either call fail.
NW_LCONV* NWLlocaleconv(NW_LCONV* lconv) {
    Call call(__func__);
    if (!lconv) return nullptr;
    if (call.open() != SUCCESSFUL) return nullptr;
    const Locale& l = call.n->client.locale;
    // Fields that the description does not cover come out as zero.
    std::memset(lconv, 0, sizeof *lconv);
    putText(lconv->decimal_point, sizeof lconv->decimal_point, l.decimalPoint);
    putText(lconv->thousands_sep, sizeof lconv->thousands_sep, l.thousandsSep);
    putText(lconv->currency_symbol, sizeof lconv->currency_symbol, l.currency);
    lconv->country_id = l.country;
    lconv->code_page = l.codePage;
    return lconv;
}

NWCCODE NWInitUnicodeTables(nint32, nint32 codePage) {
    Call call(__func__);
    if (const NWCCODE code = call.open()) return code;
    if (codePage <= 0) return INVALID_PARAMETER;
    if (!call.n->client.unicodeInit) return NWE_REQUESTER_FAILURE;
    call.s.unicodeLoaded = true;
    return SUCCESSFUL;
}

NWCCODE NWFreeUnicodeTables() {
    Call call(__func__);
    if (const NWCCODE code = call.open()) return code;
    // Freeing twice, or without an init, ends here, before the description is asked.
    if (!call.s.unicodeLoaded) return UNICODE_TABLES_NOT_LOADED;
    // A free that fails leaves the flag set, so the tables still count as loaded.
    if (!call.n->client.unicodeFree) return NWE_REQUESTER_FAILURE;
    call.s.unicodeLoaded = false;
    return SUCCESSFUL;
}

} // namespace nw
