# The Debian package: everything installed by any folder of the project, one package named after
# the program. Its library dependencies are read from the binaries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirandel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "L'équipe du Mirandel")
set(CPACK_PACKAGE_CONTACT "L'équipe du Mirandel <mirandel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small file viewer: text, pictures and hexadecimal dump")
set(CPACK_PACKAGE_DESCRIPTION
    "Le Mirandel shows a file chosen in drive, folder, file and file-type lists\n\
in the view that belongs to the chosen file type: text and RTF in a text view;\n\
BMP, ICO, WMF, EMF, JPEG, PCX and GIF pictures (animated GIFs play) in a\n\
picture view; any file as a hexadecimal dump. Its interface is in French.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/mirandel/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The display plugins, the French texts of Qt's own dialogs and menus, the icon folders.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, hicolor-icon-theme")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
