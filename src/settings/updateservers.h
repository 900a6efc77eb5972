// The settings of the updates: the addresses of the model-library and software update servers
// and whether their redirects may lead to another host. The user defaults store them; the
// updates read them.
#pragma once

#include <string>

// The base address of the model-library update server.
extern std::string ModelUpdateServer;
// The base address of the software update server.
extern std::string SoftwareUpdateServer;
// Redirects to other hosts are followed when set (off by default).
extern bool UpdateFollowRedirectsToOtherHosts;
