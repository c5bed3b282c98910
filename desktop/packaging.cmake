# The Debian package: `cpack --preset package` after building the package
# preset (configured for /usr). Its dependencies come from dpkg-shlibdeps; the
# platform plugins that Qt loads at run time are named by hand, since no
# library links them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zembrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZEMBREL_STUDIO}")
set(CPACK_PACKAGE_CONTACT "${ZEMBREL_AUTHOR} <${ZEMBREL_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal library of short texts")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zembrel keeps program listings, articles and notes, each a title and a free
text, in one record file in the user's data folder. The main window lists the
titles on the left and shows the selected text on the right; a toolbar and two
menus step through the records, add, edit, find and delete them.
.
The user interface is in Chinese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${ZEMBREL_HOMEPAGE}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
