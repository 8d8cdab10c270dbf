/*
 * Keeps one process-wide pointer to the host, not owned and never null, as null selects the silent
 * one.
 */
#include "project/doc_host.h"

namespace pixolt {

namespace {
CDocumentHost g_silentHost;
CDocumentHost* g_host = &g_silentHost;
}  // namespace

namespace project {
CDocumentHost& GetDocumentHost() {
  return *g_host;
}

void SetDocumentHost(CDocumentHost* host) {
  g_host = host ? host : &g_silentHost;
}
}  // namespace project

}  // namespace pixolt
