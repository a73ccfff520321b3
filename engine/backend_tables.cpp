// The back end's tables, embedded from the binary blob chosen at configure time
// (TEVRIN_BACKEND_TABLES_FILE).
#include "engine/backend.h"

#ifndef TEVRIN_BACKEND_TABLES_FILE
#error "TEVRIN_BACKEND_TABLES_FILE must name the tables blob"
#endif

#define TEVRIN_STR2(x) #x
#define TEVRIN_STR(x) TEVRIN_STR2(x)

#if defined(_WIN32)
#define TEVRIN_RODATA ".section .rdata,\"dr\"\n"
#define TEVRIN_HIDE(sym) ""
#else
#define TEVRIN_RODATA ".section .rodata\n"
#define TEVRIN_HIDE(sym) ".hidden " sym "\n"
#endif

__asm__(TEVRIN_RODATA
        ".balign 64\n"
        ".globl tevrin_backend_tables_blob\n" TEVRIN_HIDE("tevrin_backend_tables_blob")
        "tevrin_backend_tables_blob:\n"
        ".incbin \"" TEVRIN_STR(TEVRIN_BACKEND_TABLES_FILE) "\"\n"
        ".text\n");

extern "C" const float tevrin_backend_tables_blob[];

namespace KWO_Tevrin_NS {

const float* BackendTablesBlob() { return tevrin_backend_tables_blob; }

const BackendTables& GetBackendTables() {
  static const BackendTables t = [] {
    const float* p = tevrin_backend_tables_blob;
    BackendTables r;
    r.BackendMean512 = p;
    r.BackendOffset200 = p += 512;
    r.BackendLda = p += 200;
    r.PldaUnit = p += 200 * 512;
    r.PldaMean = p += 200;
    r.PldaPsi = p += 200;
    r.PldaTransform = p += 200;
    return r;
  }();
  return t;
}

}  // namespace KWO_Tevrin_NS
