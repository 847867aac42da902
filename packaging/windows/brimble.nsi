; The Windows installer of Brimble, built on Debian with makensis by
; scripts/build-windows.sh. A per-user install: no administrator rights, the
; game in %LOCALAPPDATA%\Programs\Brimble, a Start-menu entry, and an
; uninstaller listed in Add/Remove Programs under HKCU. The player's files
; (best.dat, config.dat, brimble.log) live beside the game, which the player
; may write, and the uninstaller leaves them there.
;
;   makensis -DVERSION=1.0 -DGAME=<game dir> -DOUTFILE=<installer> brimble.nsi
; A 64-bit installer, like the game: it runs wherever the game does (and under
; a 64-bit-only Wine).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimble"

Name "Brimble ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brimble"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Brimble"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${GAME}/brimble.exe"
  File "${GAME}/README.txt"
  File "${GAME}/config.dat.example"
  File /r "${GAME}/game" "${GAME}/level1" "${GAME}/learn" "${GAME}/menu" "${GAME}/score" "${GAME}/TestSpk" "${GAME}/resources"
  !if /FileExists "${GAME}/hrtf"
    File /r "${GAME}/hrtf"
  !endif
  ; An empty score list on a first install; a player's own is never replaced.
  SetOverwrite off
  File "${GAME}/best.dat"
  SetOverwrite on

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Brimble.lnk" "$INSTDIR\brimble.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Brimble"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Brimble developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brimble.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Brimble.lnk"
  Delete "$INSTDIR\brimble.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\config.dat.example"
  RMDir /r "$INSTDIR\game"
  RMDir /r "$INSTDIR\level1"
  RMDir /r "$INSTDIR\learn"
  RMDir /r "$INSTDIR\menu"
  RMDir /r "$INSTDIR\score"
  RMDir /r "$INSTDIR\TestSpk"
  RMDir /r "$INSTDIR\resources"
  RMDir /r "$INSTDIR\hrtf"
  Delete "$INSTDIR\uninstall.exe"
  ; best.dat, config.dat and brimble.log stay: the folder goes only when empty.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
