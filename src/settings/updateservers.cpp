/*
 * Gives the update addresses and the redirect switch their built-in values.
 */
#include "settings/updateservers.h"

std::string ModelUpdateServer = "https://updates.corvena.org";
std::string SoftwareUpdateServer = "https://updates.corvena.org";
bool UpdateFollowRedirectsToOtherHosts = false;
