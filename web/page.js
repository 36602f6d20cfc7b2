// The page around the camera: the display, the camera's buttons and the window's keys, the card,
// the settings. It runs after Emscripten's loader, in the same script, and owns the program's
// loop: one pass for each button press or key, none while nothing happens.
(function () {
  'use strict';

  // A photo larger than this is not put on the card: the card lives in the page's memory.
  const PhotoLimitBytes = 32 * 1024 * 1024;
  const PhotoLimitText = '32 MB';
  // The user's photos are numbered from 1 in the camera's first folder, as a fresh card has them.
  const LastPhotoNumber = 9999;
  const CardRoot = '/card';
  const SampleCardRoot = '/sample-card';
  const PhotoFolderNames = ['DCIM', '100CANON'];
  const EnglishLanguage = 0;
  const RussianLanguage = 11;

  const query = new URLSearchParams(window.location.search);
  const keepTrace = query.has('trace');

  const display = document.getElementById('display');
  const context = display.getContext('2d');
  const ended = document.getElementById('ended');
  const message = document.getElementById('message');
  const modelSelect = document.getElementById('model');
  const languageSelect = document.getElementById('language');
  const photoInput = document.getElementById('photos');

  // Photos the user added, in the order given; null while the sample card is in the camera.
  let userPhotos = null;
  let running = false;
  let picture = null;
  let keyWords = {};
  let start, press, status, pixels, setLanguage, takeTrace, passes;

  // What the browser test and a curious user can see of the page.
  const page = {
    ready: false,
    firstScreenMs: null,
    running: () => running,
    passes: () => passes(),
    takeTrace: () => takeTrace(),
  };
  window.lumivard = page;

  function showMessage(text) {
    message.textContent = text;
    message.title = text;
  }

  function draw() {
    const width = display.width;
    const height = display.height;
    if (picture === null) {
      picture = context.createImageData(width, height);
    }
    const at = pixels();
    picture.data.set(HEAPU8.subarray(at, at + width * height * 4));
    context.putImageData(picture, 0, 0);
  }

  // The program stopped on something the camera cannot answer: the page says so, as the
  // desktop's runner does on its standard error.
  function stopped(error) {
    running = false;
    ended.hidden = false;
    ended.querySelector('p').textContent =
      'The program stopped: it did something the camera cannot answer (' + error + ').';
  }

  function guarded(action) {
    try {
      action();
    } catch (error) {
      stopped(error && error.message ? error.message : String(error));
    }
  }

  function run() {
    ended.hidden = true;
    guarded(() => {
      start(CardRoot, Number(modelSelect.value), Number(languageSelect.value), keepTrace ? 1 : 0);
      running = true;
      draw();
    });
  }

  function pressKey(name) {
    if (!running) {
      return;
    }
    guarded(() => {
      running = press(keyWords[name]) === 1;
      draw();
      const ending = running ? 0 : status();
      if (ending !== 0) {
        stopped('exit status ' + ending);
      } else if (!running) {
        ended.hidden = false;
        ended.querySelector('p').textContent = 'The program has ended, as [menu] ends it on the camera.';
        document.getElementById('restart').focus();
      }
    });
  }

  function chooseLanguage(code) {
    languageSelect.value = String(code);
    setLanguage(code);
  }

  // The card: /card holds what the camera's drive D: shows. Its DCIM folder is written afresh
  // for every change, so the card sees new folders rather than changed ones.
  function removeTree(path) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') {
        continue;
      }
      const child = path + '/' + name;
      if (FS.isDir(FS.stat(child).mode)) {
        removeTree(child);
        FS.rmdir(child);
      } else {
        FS.unlink(child);
      }
    }
  }

  function copyTree(from, to) {
    for (const name of FS.readdir(from)) {
      if (name === '.' || name === '..') {
        continue;
      }
      if (FS.isDir(FS.stat(from + '/' + name).mode)) {
        FS.mkdir(to + '/' + name);
        copyTree(from + '/' + name, to + '/' + name);
      } else {
        FS.writeFile(to + '/' + name, FS.readFile(from + '/' + name));
      }
    }
  }

  function photoName(number) {
    return 'IMG_' + String(number).padStart(4, '0') + '.JPG';
  }

  function writeCard() {
    removeTree(CardRoot);
    if (userPhotos === null) {
      copyTree(SampleCardRoot, CardRoot);
      return;
    }
    let folder = CardRoot;
    for (const name of PhotoFolderNames) {
      folder += '/' + name;
      FS.mkdir(folder);
    }
    userPhotos.forEach((bytes, index) => FS.writeFile(folder + '/' + photoName(index + 1), bytes));
  }

  function isJpeg(bytes) {
    return bytes.length >= 3 && bytes[0] === 0xFF && bytes[1] === 0xD8 && bytes[2] === 0xFF;
  }

  // Puts the files on the card as photos, in the order given, and says in one line what became
  // of them. The program sees them when it next reads the card ([disp] to the browser).
  async function addPhotos(files) {
    const given = Array.from(files);
    const contents = await Promise.allSettled(
      given.map((file) => (file.size > PhotoLimitBytes ? Promise.resolve(null) : file.arrayBuffer())));
    const photos = userPhotos === null ? [] : userPhotos.slice();
    const refused = [];
    given.forEach((file, index) => {
      const content = contents[index];
      if (file.size > PhotoLimitBytes) {
        refused.push(file.name + ' (too large: over ' + PhotoLimitText + ')');
      } else if (content.status !== 'fulfilled') {
        refused.push(file.name + ' (cannot be read)');
      } else if (!isJpeg(new Uint8Array(content.value))) {
        refused.push(file.name + ' (not a JPEG)');
      } else if (photos.length >= LastPhotoNumber) {
        refused.push(file.name + ' (the card is full)');
      } else {
        photos.push(new Uint8Array(content.value));
      }
    });
    const first = userPhotos === null ? 0 : userPhotos.length;
    const added = photos.length - first;
    const parts = [];
    if (added > 0) {
      userPhotos = photos;
      writeCard();
      const folder = PhotoFolderNames.join('\\') + '\\';
      parts.push(added === 1
        ? 'Added ' + folder + photoName(first + 1) + '.'
        : 'Added ' + folder + photoName(first + 1) + ' to ' + photoName(first + added) + '.');
    }
    if (refused.length > 0) {
      parts.push('Not used as photos: ' + refused.join(', ') + '.');
    }
    showMessage(parts.join(' '));
  }

  function useSampleCard() {
    userPhotos = null;
    writeCard();
    showMessage('The sample card is in the camera.');
  }

  function saveScreenshot() {
    display.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'lumivard-' + new Date().toISOString().replace(/[:.]/g, '-') + '.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 0);
    }, 'image/png');
  }

  // The display at the largest whole magnification that fits the window (at least 1), its
  // pixels kept square and sharp; a window too small for 720 x 480 gets it smaller.
  function fitDisplay() {
    const top = document.getElementById('screen').getBoundingClientRect().top + window.scrollY;
    const back = document.getElementById('back').getBoundingClientRect().width;
    // Beside the buttons, or, where that leaves too little, above them.
    const beside = window.innerWidth - back - 90;
    const room = beside >= display.width
      ? Math.min(beside, (window.innerHeight - top - 60) * display.width / display.height)
      : window.innerWidth - 90;
    const factor = room >= display.width ? Math.floor(room / display.width)
                                         : Math.max(room, display.width / 3) / display.width;
    display.style.width = display.width * factor + 'px';
    display.style.height = display.height * factor + 'px';
  }

  const KeyNames = {
    ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
    d: 'disp', s: 'set', m: 'menu', Escape: 'menu',
  };

  function onKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) {
      return;
    }
    // A settings control keeps its own keys.
    if (event.target.closest && event.target.closest('select, input')) {
      return;
    }
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (key === 'l') {
      event.preventDefault();
      if (!event.repeat) {
        chooseLanguage(Number(languageSelect.value) === RussianLanguage ? EnglishLanguage : RussianLanguage);
      }
      return;
    }
    const name = KeyNames[key];
    if (name !== undefined) {
      // A held key comes again and again, as the camera's buttons repeat.
      event.preventDefault();
      pressKey(name);
    }
  }

  // A camera's button held down repeats, as a held key does: one press at once, more after a
  // pause while it stays down. The timers live only while a button is held.
  const RepeatDelayMs = 400;
  const RepeatIntervalMs = 100;
  function holdable(button) {
    let timer = null;
    const release = () => {
      clearTimeout(timer);
      clearInterval(timer);
      timer = null;
    };
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) {
        return;
      }
      release();
      pressKey(button.dataset.key);
      timer = setTimeout(() => {
        timer = setInterval(() => pressKey(button.dataset.key), RepeatIntervalMs);
      }, RepeatDelayMs);
    });
    for (const end of ['pointerup', 'pointerleave', 'pointercancel']) {
      button.addEventListener(end, release);
    }
    // Enter or Space on a focused button: a click that no pointer made.
    button.addEventListener('click', (event) => {
      if (event.detail === 0) {
        pressKey(button.dataset.key);
      }
    });
  }

  function wire() {
    for (const button of document.querySelectorAll('[data-key]')) {
      holdable(button);
    }
    window.addEventListener('keydown', onKey);
    document.getElementById('restart').addEventListener('click', run);
    document.getElementById('screenshot').addEventListener('click', saveScreenshot);
    document.getElementById('sample-card').addEventListener('click', useSampleCard);
    modelSelect.addEventListener('change', () => {
      modelSelect.blur();
      run();
    });
    languageSelect.addEventListener('change', () => {
      languageSelect.blur();
      setLanguage(Number(languageSelect.value));
    });
    photoInput.addEventListener('change', () => {
      addPhotos(photoInput.files).finally(() => {
        photoInput.value = '';
        photoInput.blur();
      });
    });
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      addPhotos(event.dataTransfer.files);
    });
    window.addEventListener('resize', fitDisplay);
  }

  // Settings given in the address: ?model=0x30B1&language=11 (and ?trace for the test).
  function applyQuery() {
    const model = query.get('model');
    if (model !== null && Number.isInteger(Number(model)) && Number(model) >= 0 && Number(model) <= 0xFFFF) {
      const value = String(Number(model));
      if (![...modelSelect.options].some((option) => option.value === value)) {
        const option = new Option('0x' + Number(model).toString(16).toUpperCase().padStart(4, '0'), value);
        modelSelect.add(option);
      }
      modelSelect.value = value;
    }
    const language = query.get('language');
    if (language !== null && Number.isInteger(Number(language))) {
      if (![...languageSelect.options].some((option) => option.value === String(Number(language)))) {
        languageSelect.add(new Option('code ' + Number(language), String(Number(language))));
      }
      languageSelect.value = String(Number(language));
    }
  }

  // The wasm could not be had or started: opened as a file rather than from a server, say. The
  // loader reports some of its failures by aborting, others only as a promise nobody waited for.
  function notStarted(what) {
    if (!page.ready) {
      showMessage('The camera could not start (' + what + '); serve the page with scripts/serve-web.sh.');
    }
  }
  Module.onAbort = notStarted;
  window.addEventListener('unhandledrejection', (event) => {
    notStarted(event.reason && event.reason.message ? event.reason.message : String(event.reason));
  });

  Module.onRuntimeInitialized = function () {
    start = cwrap('LumivardStart', null, ['string', 'number', 'number', 'number']);
    press = cwrap('LumivardPress', 'number', ['number']);
    status = cwrap('LumivardStatus', 'number', []);
    pixels = cwrap('LumivardPixels', 'number', []);
    setLanguage = cwrap('LumivardSetLanguage', null, ['number']);
    takeTrace = cwrap('LumivardTakeTrace', 'string', []);
    passes = cwrap('LumivardPasses', 'number', []);
    const keyWord = cwrap('LumivardKeyWord', 'number', ['string']);
    for (const name of ['disp', 'set', 'menu', 'left', 'right', 'up', 'down']) {
      keyWords[name] = keyWord(name);
    }
    display.width = _LumivardDisplayWidth();
    display.height = _LumivardDisplayHeight();
    FS.mkdir(CardRoot);
    writeCard();
    applyQuery();
    fitDisplay();
    wire();
    run();
    page.firstScreenMs = performance.now();
    page.ready = true;
  };
})();
