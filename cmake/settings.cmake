# Built-in settings of the launcher. Production builds keep these values; demo and
# test builds may override them at configure time (-DMORVANE_WEBSITE_ORIGIN=...).
set(MORVANE_WEBSITE_ORIGIN "https://morvane.example" CACHE STRING "Website origin")
set(MORVANE_ALT_WEBSITE_ORIGIN "https://www.morvane.example" CACHE STRING "Alternate website origin")
set(MORVANE_FORUM_ORIGIN "https://forum.morvane.example" CACHE STRING "Forum origin")
set(MORVANE_CONTENT_HOST "https://cdn.morvane.example" CACHE STRING "Content host origin")
set(MORVANE_CHAT_INVITE_ORIGIN "https://chat-invite.example" CACHE STRING "Community chat invite origin")
set(MORVANE_CHAT_INVITE_CODE "morvane" CACHE STRING "Community chat invite code")
set(MORVANE_CHAT_SERVICE_ORIGIN "https://chat.example" CACHE STRING "Community chat service origin")
set(MORVANE_DOWNLOAD_HOSTS
    "morvane.example;www.morvane.example;alt.morvane.example;www.alt.morvane.example;cdn.morvane.example;dl.morvane.example"
    CACHE STRING "Allowed download hosts (list)")
# The most a download brings, in bytes, when neither the response nor the launcher
# knows its size beforehand (a size that is known is held to the disk's free space).
set(MORVANE_CLIENT_DOWNLOAD_CEILING 2147483648 CACHE STRING "Ceiling of an unsized client download (bytes)")
set(MORVANE_CACHE_DOWNLOAD_CEILING 2147483648 CACHE STRING "Ceiling of an unsized cache download (bytes)")
set(MORVANE_INSTALLER_DOWNLOAD_CEILING 2147483648 CACHE STRING "Ceiling of an unsized installer download (bytes)")
# The root of the website's signed metadata the launcher trusts: MORVANE_TUF_ROOT, in
# cmake/tuf_root.cmake, which checks it with the launcher's own reader.
# The apt repository the Debian package takes its updates from, as `morvane-publish apt`
# writes it beside the website's documents, and the publisher's public OpenPGP key that
# signs it, as `morvane-publish apt-keygen` writes it (apt-archive-keyring.pgp). Without
# a key file the build makes a key pair of its own in apt-publisher/, which only a tree
# published with that build's key can satisfy: a release names the publisher's key.
set(MORVANE_APT_REPOSITORY_URI "${MORVANE_WEBSITE_ORIGIN}/apt" CACHE STRING "apt repository of the package")
set(MORVANE_APT_KEYRING_FILE "" CACHE STRING "Public OpenPGP key that signs the apt repository")
# The desktop identity: the desktop entry's and AppStream id, the window's application
# id and class, the icons' name. Reverse-DNS under the domain the origins use.
set(MORVANE_DESKTOP_ID "example.morvane.launcher")
# The names the launcher shows and identifies itself by; its version is the project's.
set(MORVANE_PRODUCT_NAME "Morvane Launcher")
set(MORVANE_APPLICATION_ID "com.morvane.launcher")
# The Debian package's name, which the Linux launcher asks apt to upgrade.
set(MORVANE_PACKAGE_NAME "morvane-launcher")
# Where the package installs the two programs the Linux launcher runs through pkexec to
# refresh its apt source and to upgrade its package; their polkit actions name them.
set(MORVANE_PACKAGE_HELPERS_DIR "/usr/libexec/${MORVANE_PACKAGE_NAME}")
# Who publishes the launcher: the packages' vendor and the Windows uninstall entry's
# publisher. The code-signing certificate's subject must hold "Morvane" too, or the
# launcher refuses the update it signs.
set(MORVANE_PUBLISHER "The Morvane team")
# The Windows Installer package's upgrade code: the same for every release for ever, so
# each new version replaces the installed one (its product code is made per version).
set(MORVANE_MSI_UPGRADE_CODE "91702435-F661-44D8-B30B-04FEF8604D80")
# Test-only trust stores; empty means the system store.
set(MORVANE_TEST_TLS_CA_FILE "" CACHE STRING "Test-only CA file for HTTPS")
set(MORVANE_TEST_SIGNATURE_TRUST_STORE "" CACHE STRING "Test-only CA file for installer signatures")
# The loopback port of the demo website that morvane-launcher-demo talks to.
set(MORVANE_DEMO_PORT 47611 CACHE STRING "Demo website port")
set(MORVANE_DEMO_WEBSITE_ORIGIN "http://127.0.0.1:${MORVANE_DEMO_PORT}")
set(MORVANE_DEMO_ALT_WEBSITE_ORIGIN "http://localhost:${MORVANE_DEMO_PORT}")

set(MORVANE_DOWNLOAD_HOSTS_LIST "")
foreach(host IN LISTS MORVANE_DOWNLOAD_HOSTS)
  string(APPEND MORVANE_DOWNLOAD_HOSTS_LIST "\"${host}\", ")
endforeach()

# The page's build takes the version and its links from here too. Both launchers embed
# one build of the page; the demo launcher's document, with the demo website's links,
# is written beside it.
set(MORVANE_PAGE_SETTINGS ${PROJECT_BINARY_DIR}/page-settings.json)
set(MORVANE_DEMO_PAGE_DOCUMENT ${PROJECT_BINARY_DIR}/page-demo/index.html)
configure_file(${CMAKE_CURRENT_LIST_DIR}/page_settings.json.in ${MORVANE_PAGE_SETTINGS} @ONLY)
