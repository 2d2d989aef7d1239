# Saves KWin's own picture of all its outputs (ScreenShot2 on the session bus) to the file given,
# one pixel a point of the desktop's layout:
#   python3 kwinshot.py out.png
import dbus, os, sys
from PIL import Image

shot = dbus.Interface(dbus.SessionBus().get_object('org.kde.KWin', '/org/kde/KWin/ScreenShot2'),
                      'org.kde.KWin.ScreenShot2')
r, w = os.pipe()
res = shot.CaptureWorkspace({'native-resolution': False}, dbus.types.UnixFd(w))
os.close(w)
data = b''
while chunk := os.read(r, 1 << 20):
    data += chunk
W, H, S = int(res['width']), int(res['height']), int(res['stride'])
Image.frombuffer('RGBA', (W, H), data, 'raw', 'BGRA', S, 1).save(sys.argv[1])
