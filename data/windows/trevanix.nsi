; The Windows installer: per user, into %LOCALAPPDATA%\Programs\Trevanix, so that the folder
; is writable (stdout.txt goes there) and no administrator is needed. makensis is given
; VERSION, STAGE (the folder to install), FILES (the uninstaller's list of what it installs,
; written by scripts/windows.sh), ICON, LICENCE and OUTFILE.
;
; The uninstaller removes what the installer put there, by name, and the folders only when
; they are empty: recordings and anything else of the user's stay.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
Name "Trevanix ${VERSION}"
Caption "Trevanix ${VERSION} Setup"
UninstallCaption "Trevanix ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Trevanix"
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "Trevanix ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevanix"

; Installers' pages as Windows users know them.
!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Trevanix"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Trevanix ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "The Trevanix developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 The Trevanix developers, MIT licence"

; A folder that already holds files of someone else's gets a Trevanix folder of its own
; inside it, as installers do; an earlier Trevanix is installed over.
Function PickFolder
  IfFileExists "$INSTDIR\trevanix.exe" done
  FindFirst $0 $1 "$INSTDIR\*.*"
  loop:
    StrCmp $1 "" close
    StrCmp $1 "." next
    StrCmp $1 ".." next
    FindClose $0
    StrCpy $INSTDIR "$INSTDIR\Trevanix"
    Goto done
  next:
    FindNext $0 $1
    Goto loop
  close:
    FindClose $0
  done:
FunctionEnd

Section "Trevanix"
  Call PickFolder
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The working folder of the entry is the program's own, where setam.ttf is.
  CreateDirectory "$SMPROGRAMS\Trevanix"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Trevanix\Trevanix.lnk" "$INSTDIR\trevanix.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Trevanix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Trevanix developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\trevanix.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Trevanix\Trevanix.lnk"
  RMDir "$SMPROGRAMS\Trevanix"
  !include "${FILES}"
  ; What the program itself writes beside it.
  Delete "$INSTDIR\stdout.txt"
  Delete "$INSTDIR\stderr.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  IfFileExists "$INSTDIR\*.*" 0 +3
    SetDetailsView show
    DetailPrint "Your own files in $INSTDIR were kept."
  SetAutoClose false
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
