/*
 * Reports the compound-file library libgsf and its version as major.minor.micro, built from the
 * library's own exported numbers.
 */
#include "thumbslibraries.h"

#include <gsf/gsf-utils.h>

LibraryVersion thumbsDbLibraryVersion()
{
    return {QStringLiteral("libgsf"), QStringLiteral("%1.%2.%3")
                                          .arg(libgsf_major_version)
                                          .arg(libgsf_minor_version)
                                          .arg(libgsf_micro_version)};
}
