; The Windows installer: per user, into %LOCALAPPDATA%\Programs\Trevanix, so that the folder
; is writable (stdout.txt goes there) and no administrator is needed. makensis is given
; VERSION, STAGE (the folder to install) and OUTFILE.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
Name "Trevanix"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Trevanix"
SetCompressor /SOLID lzma

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Trevanix"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The working folder of the entry is the program's own, where setam.ttf is.
  CreateDirectory "$SMPROGRAMS\Trevanix"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Trevanix\Trevanix.lnk" "$INSTDIR\trevanix.exe"
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevanix" "DisplayName" "Trevanix"
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevanix" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevanix" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevanix" "InstallLocation" "$INSTDIR"
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Trevanix\Trevanix.lnk"
  RMDir "$SMPROGRAMS\Trevanix"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevanix"
SectionEnd
