#pragma once

#include "core/modelcatalog.h"

class LlmClient;
class QObject;

namespace LlmClientFactory {

// A new client of the endpoint's provider class, owned by parent. An empty
// base URL keeps the client's own default address.
LlmClient *create(const ResolvedEndpoint &endpoint, QObject *parent);

} // namespace LlmClientFactory
