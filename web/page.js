// The page around the camera: the display, the camera's buttons and the window's keys, the card,
// the settings, the session. It runs after Emscripten's loader, in the same script, and owns the
// program's loop: one pass for each button press or key, none while nothing happens. What the
// camera is (its models, languages, defaults, the numbers it takes, what its reader makes of a
// photo) and what a session is (its file, its address, its key script) the page asks the
// program's build; it knows none of it itself.
(function () {
  'use strict';

  // A photo larger than this is not put on the card: no camera writes one, and the card lives
  // in the page's memory.
  const PhotoLimitBytes = 32 * 1024 * 1024;
  const PhotoLimitText = '32 MB';
  // The most the card may hold in all, about what the page's memory holds for it: each photo
  // is kept once, in the card's file system. The address can lower it (?cardlimit=BYTES), never
  // raise it.
  const CardLimitBytes = 1024 * 1024 * 1024;
  const CardRoot = '/card';
  // A session file larger than this is none: the runners read at most as much.
  const SessionLimitBytes = 16 * 1024 * 1024;
  const SampleCardRoot = '/sample-card';

  const query = new URLSearchParams(window.location.search);
  const keepTrace = query.has('trace');

  const display = document.getElementById('display');
  const context = display.getContext('2d');
  const camera = document.getElementById('camera');
  const screen = document.getElementById('screen');
  const back = document.getElementById('back');
  const ended = document.getElementById('ended');
  const message = document.getElementById('message');
  const modelSelect = document.getElementById('model');
  const languageSelect = document.getElementById('language');
  const photoInput = document.getElementById('photos');

  // How many photos the user added, IMG_0001.JPG on; null while the sample card is in the camera.
  // Their bytes live on the card, and the browser keeps the files they came from.
  let userPhotoCount = null;
  // Photos the browser kept that the card did not take back at the start (a lower card limit,
  // say): they stay kept until the user removes the photos, and count against the card's limit,
  // so that the browser never keeps more than it.
  let keptAside = 0;
  let keptAsideBytes = 0;
  let cardBytes = 0;  // what the added photos take on the card
  let cardLimitBytes = CardLimitBytes;
  let running = false;
  let picture = null;
  let adding = Promise.resolve();
  // The model list was stepped with the keyboard to a model that has not been started yet.
  let modelPending = false;
  let modelKeyStep = false;
  let program = null;
  const keyWords = {};
  // The drawings of the session, each the display as a PNG (a promise of one), in order: the
  // first MostDrawings of them, and how many came after, which a zip does not get. A session
  // of a key held for minutes draws thousands.
  const MostDrawings = 1000;
  let drawingPngs = [];
  let drawingsLeftOff = 0;
  // A replay under way: { stopped } until it ends.
  let replaying = null;

  // What the browser test and a curious user can see of the page.
  const page = {
    ready: false,
    firstScreenMs: null,
    running: () => running,
    passes: () => program.passes(),
    drawings: () => program.drawings(),
    takeTrace: () => program.takeTrace(),
    cardBytes: () => cardBytes,
    replaying: () => replaying !== null,
    sessionText: () => program.sessionText(),
    sessionLink: () => program.sessionLink(),
    drawingCount: () => drawingPngs.length + drawingsLeftOff,
    drawingsZip: () => drawingsZip(),
  };
  window.lumivard = page;

  function showMessage(text) {
    message.textContent = text;
    message.title = text;
    message.classList.remove('whole');
  }

  // The line as it is, and `text` after it.
  function addToMessage(text) {
    showMessage(message.textContent ? message.textContent + ' ' + text : text);
  }

  // What went wrong, in words, from whatever was thrown or rejected.
  function reasonOf(error) {
    return error && error.message ? error.message : String(error);
  }

  function hex(code) {
    return '0x' + code.toString(16).toUpperCase().padStart(4, '0');
  }

  function showPixels(at) {
    const width = display.width;
    const height = display.height;
    if (picture === null) {
      picture = context.createImageData(width, height);
    }
    picture.data.set(HEAPU8.subarray(at, at + width * height * 4));
    context.putImageData(picture, 0, 0);
  }

  // What the last pass drew: each frame it presented shown, and kept as the session's next
  // drawing (the canvas is copied at once, and made a PNG meanwhile), the last one left showing.
  function draw() {
    const count = program.passFrameCount();
    for (let index = 0; index < count; ++index) {
      showPixels(program.passFrame(index));
      if (drawingPngs.length < MostDrawings) {
        drawingPngs.push(displayPng());
      } else {
        ++drawingsLeftOff;
      }
    }
    readScreen();
  }

  // ---- The display in words, for those who cannot see it: the canvas is an image whose label
  // names the screen, and beside it a polite live region holds the texts of the last drawing as
  // the program drew them, in the language it drew them in, then what the screen marks (the
  // calculator's selected field, the browser's photo). Each drawing changes it once, and only
  // the texts that changed, so that a reader says what the press changed; a pass that draws
  // nothing leaves it as it is.

  const screenTexts = document.getElementById('screen-texts');
  const screenMarked = document.getElementById('screen-marked');
  const ScreenLabels = { calculator: 'the calculator', browser: 'the photo browser', help: 'help' };
  let drawingsRead = 0;

  function setText(element, text) {
    if (element.textContent !== text) {
      element.textContent = text;
    }
  }

  function readScreen() {
    const drawings = program.drawings();
    if (drawings === drawingsRead) {
      return;
    }
    drawingsRead = drawings;
    const texts = [];
    for (let index = 0; index < program.screenTextCount(); ++index) {
      const text = program.screenText(index).replace(/\s+/g, ' ').trim();
      if (text !== '') {
        texts.push(text);
      }
    }
    const lang = program.isRussian(program.screenLanguage()) ? 'ru' : 'en';
    if (screenTexts.lang !== lang) {
      screenTexts.lang = lang;
    }
    texts.forEach((text, index) => {
      if (index >= screenTexts.children.length) {
        screenTexts.appendChild(document.createElement('p'));
      }
      setText(screenTexts.children[index], text);
    });
    while (screenTexts.children.length > texts.length) {
      screenTexts.lastElementChild.remove();
    }
    const selected = program.selectedText();
    const photo = program.shownPhoto();
    setText(screenMarked, selected !== '' ? 'Selected: ' + selected : photo !== '' ? 'Photo: ' + photo : '');
    const screenName = ScreenLabels[program.screenName()] || 'the camera\'s screen';
    const marked = selected !== '' ? ', ' + selected + ' selected' : photo !== '' ? ', ' + photo : '';
    display.setAttribute('aria-label', 'The camera\'s display: ' + screenName + marked);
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
      stopped(reasonOf(error));
    }
  }

  // The card the camera has, as a session names it.
  function cardNote() {
    return userPhotoCount === null ? 'built-in' : 'added-photos';
  }

  function run() {
    stopReplay();
    ended.hidden = true;
    modelPending = false;
    drawingPngs = [];
    drawingsLeftOff = 0;
    guarded(() => {
      program.start(CardRoot, cardNote(), Number(modelSelect.value), Number(languageSelect.value), keepTrace ? 1 : 0);
      running = true;
      draw();
    });
    showAddress();
  }

  // The end of a pass that may have ended the program: the cover that says so.
  function showEnd() {
    const ending = running ? 0 : program.status();
    if (ending !== 0) {
      stopped('exit status ' + ending);
    } else if (!running) {
      ended.hidden = false;
      ended.querySelector('p').textContent = 'The program has ended, as [menu] ends it on the camera.';
      document.getElementById('restart').focus();
    }
  }

  function pressKey(name) {
    pressWord(keyWords[name]);
  }

  function pressWord(word) {
    // A press while a session replays stops the replay where it stands; it presses nothing.
    if (replaying !== null) {
      replaying.stopped = true;
      return;
    }
    if (!running) {
      return;
    }
    guarded(() => {
      running = program.press(word) === 1;
      draw();
      showEnd();
    });
    showAddress();
  }

  // The language is the firmware's setting: the program asks for it when it prints, so the
  // screen changes at its next drawing, as on the camera.
  function languageName(code) {
    return program.isRussian(code) ? 'Russian' : 'English';
  }

  function chooseLanguage(code) {
    if (replaying !== null) {
      replaying.stopped = true;
      return;
    }
    languageSelect.value = String(code);
    program.setLanguage(code);
    showAddress();
    showMessage('Language: ' + languageName(code) + ', from the next drawing on, as on the camera: ' +
                'press a button.');
  }

  // ---- The models and languages, as the program's build describes them

  function modelLabel(code) {
    if (program.modelDemo(code)) {
      return hex(code) + ': DEMO';
    }
    const coc = program.modelCocUnits(code);
    return hex(code) + ': ' + Math.floor(coc / 10) + '.' + (coc % 10) + ' \u00B5m' +
           (program.modelRestricted(code) ? ', restricted apertures' : '');
  }

  function addModel(code) {
    if (![...modelSelect.options].some((option) => Number(option.value) === code)) {
      modelSelect.add(new Option(modelLabel(code), String(code)));
    }
  }

  function languageLabel(code) {
    const name = languageName(code);
    return code === program.englishLanguage || code === program.russianLanguage
      ? name : 'code ' + code + ' (' + hex(code) + '): ' + name;
  }

  function addLanguage(code) {
    if (![...languageSelect.options].some((option) => Number(option.value) === code)) {
      languageSelect.add(new Option(languageLabel(code), String(code)));
    }
  }

  function fillSettings() {
    const known = [];
    for (let index = 0; index < program.modelCount; ++index) {
      known.push(program.modelCode(index));
    }
    known.forEach(addModel);
    // And one code the table does not know, to show the program's DEMO mode: the first one
    // above the table's first model.
    if (known.length > 0) {
      let unknown = Math.min(...known) + 1;
      while (unknown <= 0xFFFF && !program.modelDemo(unknown)) {
        ++unknown;
      }
      if (unknown <= 0xFFFF) {
        addModel(unknown);
      }
    }
    addModel(program.defaultModel);
    modelSelect.value = String(program.defaultModel);
    addLanguage(program.englishLanguage);
    addLanguage(program.russianLanguage);
    addLanguage(program.defaultLanguage);
    languageSelect.value = String(program.defaultLanguage);
  }

  // Settings given in the address: ?model=0x30B1&language=11 (and ?trace for the test), as the
  // runners take --model and --language: 0 to 65535, decimal or 0x-hex. Anything else is left
  // out, and the line below the display says so.
  function applyQuery() {
    const ignored = [];
    const code = (name) => {
      const text = query.get(name);
      if (text === null) {
        return null;
      }
      const value = text.includes('\0') ? -1 : program.parseCode(text);
      if (value < 0) {
        ignored.push('?' + name + '=' + text);
        return null;
      }
      return value;
    };
    const model = code('model');
    if (model !== null) {
      addModel(model);
      modelSelect.value = String(model);
    }
    const language = code('language');
    if (language !== null) {
      addLanguage(language);
      languageSelect.value = String(language);
    }
    const notes = [];
    if (ignored.length > 0) {
      notes.push('Ignored ' + ignored.join(' and ') + ': the camera takes a number from 0 to 65535, ' +
                 'decimal or 0x-hex.');
    }
    const limit = query.get('cardlimit');
    if (limit !== null) {
      if (/^[0-9]{1,10}$/.test(limit) && Number(limit) < CardLimitBytes) {
        cardLimitBytes = Number(limit);
      } else {
        notes.push('Ignored ?cardlimit=' + limit + ': the card\'s limit is a number of bytes below ' +
                   byteText(CardLimitBytes) + '.');
      }
    }
    if (notes.length > 0) {
      showMessage(notes.join(' '));
    }
    return notes.join(' ');
  }

  // ---- The card: /card holds what the camera's drive D: shows.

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
        FS.writeFile(to + '/' + name, FS.readFile(from + '/' + name), { canOwn: true });
      }
    }
  }

  // The user's photos are numbered from 1 in the camera's first folder, as a fresh card has
  // them, and named by the program's rule.
  function photoName(number) {
    return program.photoName(number);
  }

  function photoFolder() {
    return CardRoot + '/' + program.photoFolder;
  }

  function useSampleCard() {
    userPhotoCount = null;
    keptAside = 0;
    keptAsideBytes = 0;
    cardBytes = 0;
    removeTree(CardRoot);
    copyTree(SampleCardRoot, CardRoot);
  }

  // The first photo the user adds takes the sample card out: a card of their own, empty.
  function useOwnCard() {
    removeTree(CardRoot);
    let folder = CardRoot;
    for (const name of program.photoFolder.split('/')) {
      folder += '/' + name;
      FS.mkdir(folder);
    }
    userPhotoCount = 0;
    cardBytes = 0;
  }

  function isJpeg(bytes) {
    return bytes.length >= 3 && bytes[0] === 0xFF && bytes[1] === 0xD8 && bytes[2] === 0xFF;
  }

  function byteText(bytes) {
    const GiB = 1024 * 1024 * 1024;
    const MiB = 1024 * 1024;
    if (bytes >= GiB && bytes % GiB === 0) {
      return bytes / GiB + ' GiB';
    }
    if (bytes >= MiB && bytes % MiB === 0) {
      return bytes / MiB + ' MiB';
    }
    return bytes + ' bytes';
  }

  // The values of a photo on the card that the program's reader does not find there; the
  // camera shows the previous photo's instead.
  const ValueNames = ['focal length', 'F-number', 'subject distance'];
  function missingValues(number) {
    const given = program.photoValues(CardRoot, program.photoDosPath(number));
    return ValueNames.filter((_, bit) => (given & (1 << bit)) === 0);
  }

  function listed(names) {
    return names.length <= 1 ? names.join('') : names.slice(0, -1).join(', ') + ' or ' + names[names.length - 1];
  }

  // Puts the files on the card as photos, one after the other in the order given, and says in
  // one line what became of them. Each photo's bytes are read once and handed to the card's
  // file system, which keeps them; the browser keeps the files for the next visit, unless they
  // are the ones it kept (`kept`). The program sees them when it next reads the card ([disp]
  // to the browser). `lead` goes before the line.
  async function addPhotosNow(files, kept, lead) {
    const added = [];
    const onCard = [];
    const refused = [];
    const outOfLayout = [];
    for (const file of Array.from(files)) {
      const count = userPhotoCount === null ? 0 : userPhotoCount;
      if (file.size > PhotoLimitBytes) {
        refused.push(file.name + ' (too large: over ' + PhotoLimitText + ')');
        continue;
      }
      if (count >= program.lastPhotoNumber) {
        refused.push(file.name + ' (the card is full)');
        continue;
      }
      if (cardBytes + keptAsideBytes + file.size > cardLimitBytes) {
        refused.push(file.name + ' (the card would hold more than ' + byteText(cardLimitBytes) +
                     ', the most the page keeps)');
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        refused.push(file.name + ' (cannot be read)');
        continue;
      }
      if (!isJpeg(bytes)) {
        refused.push(file.name + ' (not a JPEG)');
        continue;
      }
      if (userPhotoCount === null) {
        useOwnCard();
        // The session goes on, on photos that no link carries.
        program.setCardNote(cardNote());
        showAddress();
      }
      const name = photoName(userPhotoCount + 1);
      FS.writeFile(photoFolder() + '/' + name, bytes, { canOwn: true });
      userPhotoCount += 1;
      cardBytes += bytes.length;
      added.push(file.name + ' \u2192 ' + name);
      onCard.push([file, name]);
      const missing = missingValues(userPhotoCount);
      if (missing.length > 0) {
        outOfLayout.push(name + ' (no ' + listed(missing) + ')');
      }
    }
    const parts = lead ? [lead] : [];
    if (added.length > 0) {
      parts.push((kept ? 'Kept from your last visit: ' : 'Added ') + added.join(', ') +
                 '; [disp] to the browser shows ' + (added.length === 1 ? 'it' : 'them') + '.');
    }
    if (outOfLayout.length > 0) {
      parts.push('Not in the camera\'s layout: ' + outOfLayout.join(', ') + '; the camera shows the previous ' +
                 'photo\'s values for ' + (outOfLayout.length === 1 ? 'it' : 'them') + '.');
    }
    const listSize = program.photoListSize;
    if (added.length > 0 && userPhotoCount > listSize) {
      parts.push('The card holds ' + userPhotoCount + ' photos: the camera lists the first ' + listSize +
                 ' (' + photoName(1) + ' to ' + photoName(listSize) + ').');
    }
    if (refused.length > 0) {
      parts.push('Not used as photos: ' + refused.join(', ') + '.');
    }
    if (kept) {
      const aside = Array.from(files).filter((file) => !onCard.some(([taken]) => taken === file));
      keptAside += aside.length;
      keptAsideBytes += aside.reduce((sum, file) => sum + file.size, 0);
    } else if (onCard.length > 0) {
      try {
        await keepPhotos(onCard.map(([file]) => file));
      } catch (error) {
        const names = onCard.map(([, name]) => name);
        parts.push('Not kept for your next visit: ' + names.join(', ') + ' (' + storageTrouble(error) + '); ' +
                   (names.length === 1 ? 'it stays' : 'they stay') + ' on the card while the page is open.');
      }
    }
    showMessage(parts.join(' '));
    showRemoveButton();
  }

  function addPhotos(files) {
    // One set of files at a time, in the order they came.
    adding = adding.then(() => addPhotosNow(files, false)).catch((error) => {
      showMessage('The photos could not be put on the card (' + reasonOf(error) + ').');
    });
    return adding;
  }

  // ---- Photos kept: the browser keeps each file put on the card (IndexedDB, the files as they
  // came, in the order they were added), so that the next visit puts the same photos on the
  // card with the same names. What it keeps counts against the card's limit. They go only with
  // the remove button, which says what it removes.

  const KeptDatabaseName = 'lumivard';
  const KeptStoreName = 'photos';
  let keptDatabase = null;

  function keptStore(mode) {
    if (keptDatabase === null) {
      keptDatabase = new Promise((resolve, reject) => {
        if (!window.indexedDB) {
          reject(new Error('this browser keeps nothing for the page'));
          return;
        }
        const request = indexedDB.open(KeptDatabaseName, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(KeptStoreName, { autoIncrement: true });
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      // A database that would not open is asked for again next time.
      keptDatabase.catch(() => { keptDatabase = null; });
    }
    return keptDatabase.then((database) => database.transaction(KeptStoreName, mode));
  }

  // A transaction's end: all its requests done, or the error that undid them all.
  function finished(transaction) {
    return new Promise((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onabort = () => reject(transaction.error || new Error('the browser gave up storing'));
    });
  }

  async function keepPhotos(files) {
    const transaction = await keptStore('readwrite');
    const store = transaction.objectStore(KeptStoreName);
    files.forEach((file) => store.add(file));
    await finished(transaction);
  }

  async function keptPhotos() {
    const transaction = await keptStore('readonly');
    const request = transaction.objectStore(KeptStoreName).getAll();
    await finished(transaction);
    return request.result;
  }

  async function forgetPhotos() {
    const transaction = await keptStore('readwrite');
    transaction.objectStore(KeptStoreName).clear();
    await finished(transaction);
  }

  function storageTrouble(error) {
    return error && error.name === 'QuotaExceededError' ? 'the browser\'s storage for the page is full'
      : reasonOf(error);
  }

  function photosText(count) {
    return count === 1 ? 'the photo' : 'the ' + count + ' photos';
  }

  function photosAdded() {
    return (userPhotoCount === null ? 0 : userPhotoCount) + keptAside;
  }

  const removeButton = document.getElementById('remove-photos');
  function showRemoveButton() {
    const count = photosAdded();
    removeButton.textContent = count === 0 ? 'No photos to remove' : 'Remove ' + photosText(count) + ' you added';
    removeButton.title = count === 0
      ? 'The sample card is in the camera: the photos you add are kept until you remove them here'
      : 'Takes them off the card and out of the browser, and puts the sample card back';
  }

  // The photos the browser kept, back on the card as the page starts; `lead` is the line the
  // page had to say already.
  async function takeBackPhotos(lead) {
    let files;
    try {
      files = await keptPhotos();
    } catch (error) {
      showMessage((lead ? lead + ' ' : '') + 'The photos kept from your last visit could not be read (' +
                  reasonOf(error) + ').');
      return;
    }
    if (files.length > 0) {
      await addPhotosNow(files, true, lead);
    }
  }

  // With a session in the address, the photos the browser kept stay out of the camera: counted,
  // so that the remove button names them and the card's limit holds them, and said.
  async function setKeptAside(lead) {
    let files;
    try {
      files = await keptPhotos();
    } catch (error) {
      return;
    }
    if (lead) {
      addToMessage(lead);
    }
    if (files.length > 0) {
      keptAside = files.length;
      keptAsideBytes = files.reduce((sum, file) => sum + file.size, 0);
      addToMessage('The ' + (files.length === 1 ? 'photo' : files.length + ' photos') + ' you added stay kept; ' +
                   'the page without a session in its address puts them on the card.');
      showRemoveButton();
    }
  }

  async function removePhotos() {
    const count = photosAdded();
    useSampleCard();
    let line = count === 0
      ? 'No photos of yours to remove: the sample card is in the camera.'
      : 'Removed ' + photosText(count) + ' you added, from the card and from the browser; the sample card ' +
        'is in the camera, [disp] to the browser shows it.';
    try {
      await forgetPhotos();
    } catch (error) {
      line = 'Took ' + photosText(count) + ' you added off the card, but the browser would not forget ' +
             (count === 1 ? 'it' : 'them') + ' (' + reasonOf(error) + '): the next visit may bring ' +
             (count === 1 ? 'it' : 'them') + ' back.';
    }
    showMessage(line);
    showRemoveButton();
  }

  // The display as the program drew it, as a PNG of its own size (720 x 480).
  function displayPng() {
    return new Promise((resolve, reject) => {
      display.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the canvas gave no picture'))),
                     'image/png');
    });
  }

  function saveScreenshot() {
    displayPng().then((blob) => download(blob, 'lumivard-' + stamp() + '.png'));
  }

  // The display to the clipboard, as a PNG. A browser lets a page write a picture there only at
  // an address it trusts (https://, or this machine's own) and only as far as its permissions
  // allow; where it will not, the line says so. The picture is handed over as a promise, so
  // that the write starts while the click still counts as the user's.
  function copyPicture() {
    const size = display.width + ' \u00D7 ' + display.height;
    if (!window.isSecureContext || !navigator.clipboard || !navigator.clipboard.write ||
        typeof ClipboardItem === 'undefined') {
      showMessage('The browser lets a page copy a picture only at a secure address (https:// or ' +
                  'http://127.0.0.1); "Save screenshot" saves it instead.');
      return Promise.resolve();
    }
    return navigator.clipboard.write([new ClipboardItem({ 'image/png': displayPng() })]).then(
      () => showMessage('Copied the display to the clipboard as a ' + size + ' PNG.'),
      (error) => showMessage('The browser would not let the page copy the picture (' + reasonOf(error) +
                             '); "Save screenshot" saves it instead.'));
  }

  // ---- Sessions: what was pressed since the camera started, recorded by the program's build as
  // the desktop's window records it. The address holds it (#model=0x30B3&language=0&keys=...)
  // while it is made on the sample card, so that the address replays it; "Copy link" puts that
  // address on the clipboard, "Save session" saves it as the runners' session file, "Save
  // drawings" every drawing of it as the runners' --screenshots names them, in a zip. "Open
  // session" replays a session file, or a key script file, on the card the camera has; an address
  // with a session replays it on the sample card. Photos the user added never go into a link or a
  // file: a session made on them says so when it is shared.

  const AddressDelayMs = 250;  // the address follows the session, at most this often
  const ReplayChunk = 100;  // passes a replay runs before the page gets to draw and to listen
  let addressTimer = null;

  function showAddress() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(() => {
      addressTimer = null;
      const base = window.location.pathname + window.location.search;
      const onSample = program.sessionCard() === 'built-in';
      history.replaceState(null, '', onSample ? base + '#' + program.sessionLink() : base);
    }, AddressDelayMs);
  }

  // The session's address, for another browser: the page's own, with no settings of this visit.
  function sessionAddress() {
    return window.location.origin + window.location.pathname + '#' + program.sessionLink();
  }

  function notCarried() {
    return program.sessionCard() === 'added-photos'
      ? ' It was made on photos you added, which no link or session file carries: replayed elsewhere, it ' +
        'runs on the sample card and may draw other pictures.'
      : '';
  }

  // A replay that the camera's start again (a model chosen, "Start again") leaves behind: it
  // ends where it stands, and says nothing more.
  function stopReplay() {
    if (replaying !== null) {
      replaying.stopped = true;
      replaying = null;
    }
  }

  function capitalised(line) {
    return line.charAt(0).toUpperCase() + line.slice(1);
  }

  function passesText(count) {
    return count === 1 ? '1 pass' : count + ' passes';
  }

  // Replays the session loaded in the program (program.load*) on the card folder `card`, named
  // by `note`, in pieces, saying how far it got; `what` names the session in the line. A press
  // stops it where it stands.
  async function replay(what, card, note) {
    stopReplay();
    ended.hidden = true;
    modelPending = false;
    drawingPngs = [];
    drawingsLeftOff = 0;
    addModel(program.loadedModel());
    modelSelect.value = String(program.loadedModel());
    addLanguage(program.loadedLanguage());
    languageSelect.value = String(program.loadedLanguage());
    const state = { stopped: false };
    replaying = state;
    let more = true;
    guarded(() => {
      program.startReplay(card, note, keepTrace ? 1 : 0);
      running = true;
    });
    const total = program.replayPassTotal();
    const started = performance.now();
    while (more && running && !state.stopped) {
      guarded(() => {
        for (let ran = 0; ran < ReplayChunk && more; ++ran) {
          more = program.replayPass() === 1;
          if (more) {
            draw();
          }
        }
        running = program.running() === 1;
      });
      if (more && running && performance.now() - started > 200) {
        showMessage('Replaying ' + what + ': ' + program.replayPassesRun() + ' of ' + passesText(total) +
                    '; a key or a button stops it.');
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    if (replaying !== state) {
      return;
    }
    replaying = null;
    program.stopReplay();
    addLanguage(program.language());
    languageSelect.value = String(program.language());
    const other = program.replayNote();
    const run = program.replayPassesRun();
    const line = state.stopped
      ? 'Stopped the replay of ' + what + ' after ' + run + ' of ' + passesText(total) + '; keys and buttons ' +
        'go on from here.'
      : 'Replayed ' + what + ': ' + passesText(run) + ', ' + (drawingPngs.length + drawingsLeftOff) +
        ' drawings; this is where it ' +
        'ends, and keys and buttons go on from here.';
    showMessage(line + (other ? ' ' + capitalised(other) + '.' : ''));
    showEnd();
    showAddress();
  }

  // The session of the address, when it holds one: replayed on the sample card, the photos the
  // browser keeps left where they are. False when the address holds none; a bad one is said.
  function replayAddress() {
    const fragment = window.location.hash.slice(1);
    if (fragment === '') {
      return false;
    }
    if (program.loadLink(fragment) !== 1) {
      showMessage('The address holds no session the camera can replay (' + program.loadError() +
                  '); it started afresh.');
      return false;
    }
    replay('the session of the address', CardRoot, 'built-in');
    return true;
  }

  function openSession(file) {
    if (file.size > SessionLimitBytes) {
      showMessage(file.name + ' is no session: it holds more than ' + byteText(SessionLimitBytes) + '.');
      return Promise.resolve();
    }
    return file.text().then((text) => {
      const isSession = program.looksLikeSession(text);
      const loaded = isSession ? program.loadSession(text)
        : program.loadKeyScript(text, Number(modelSelect.value), Number(languageSelect.value));
      if (loaded !== 1) {
        showMessage(file.name + ' is no ' + (isSession ? 'session' : 'key script') + ': ' + program.loadError() + '.');
        return undefined;
      }
      return replay(file.name, CardRoot, cardNote());
    }, (error) => showMessage(file.name + ' cannot be read (' + reasonOf(error) + ').'));
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }

  function stamp() {
    return new Date().toISOString().replace(/[:.]/g, '-');
  }

  function saveSession() {
    const name = 'lumivard-' + stamp() + '.session';
    download(new Blob([program.sessionText()], { type: 'text/plain' }), name);
    showMessage('Saved the session as ' + name + '; lumivard --session ' + name + ' replays it.' + notCarried());
  }

  // The address to the clipboard; where the browser will not, the line shows it to copy by hand.
  function copyLink() {
    const address = sessionAddress();
    const shown = () => showMessage('The session\'s link: ' + address + notCarried());
    if (!window.isSecureContext || !navigator.clipboard || !navigator.clipboard.writeText) {
      shown();
      return Promise.resolve();
    }
    return navigator.clipboard.writeText(address).then(
      () => showMessage('Copied the session\'s link to the clipboard (' + address.length + ' characters).' +
                        notCarried()),
      shown);
  }

  // ---- A zip of stored files, as every unzip reads it: each file's local header and bytes,
  // then the central directory and its end.

  const CrcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) {
        c = (c & 1) ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      }
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) {
      c = CrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    }
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // The most bytes a zip holds without the extensions of 64 bits (its files, MostDrawings at
  // most, are far fewer than the 65535 it holds).
  const ZipMostBytes = 0xFFFFFFFF;

  function zipOf(files) {
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    const parts = [];
    const central = [];
    let offset = 0;
    let centralSize = 0;
    for (const file of files) {
      const name = new TextEncoder().encode(file.name);
      const crc = crc32(file.bytes);
      const local = new DataView(new ArrayBuffer(30));
      const entry = new DataView(new ArrayBuffer(46));
      // Version 2.0, stored (method 0), the time and date, the CRC and both sizes, the name.
      // (Emscripten's optimiser of Debian's mangles a for-of that destructures.)
      for (const place of [{ view: local, at: 4 }, { view: entry, at: 6 }]) {
        const view = place.view;
        const at = place.at;
        view.setUint16(at, 20, true);
        view.setUint16(at + 6, time, true);
        view.setUint16(at + 8, date, true);
        view.setUint32(at + 10, crc, true);
        view.setUint32(at + 14, file.bytes.length, true);
        view.setUint32(at + 18, file.bytes.length, true);
        view.setUint16(at + 22, name.length, true);
      }
      local.setUint32(0, 0x04034B50, true);
      entry.setUint32(0, 0x02014B50, true);
      entry.setUint16(4, 20, true);
      entry.setUint32(42, offset, true);
      parts.push(local, name, file.bytes);
      central.push(entry, name);
      offset += 30 + name.length + file.bytes.length;
      centralSize += 46 + name.length;
    }
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054B50, true);
    end.setUint16(8, files.length, true);
    end.setUint16(10, files.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end], { type: 'application/zip' });
  }

  // The session's drawings as the runners' --screenshots names them (0001.png, ...), in a zip.
  async function drawingsZip() {
    const blobs = await Promise.all(drawingPngs);
    const files = [];
    let bytes = 0;
    for (let index = 0; index < blobs.length; ++index) {
      const blob = blobs[index];
      const number = String(index + 1).padStart(4, '0');
      files.push({ name: number + '.png', bytes: new Uint8Array(await blob.arrayBuffer()) });
      bytes += blob.size;
    }
    if (bytes + files.length * 128 > ZipMostBytes) {
      throw new Error('the session has ' + files.length + ' drawings, more than a zip of the page holds');
    }
    return zipOf(files);
  }

  function saveDrawings() {
    const count = drawingPngs.length;
    const name = 'lumivard-drawings-' + stamp() + '.zip';
    const left = drawingsLeftOff;
    return drawingsZip().then((zip) => {
      download(zip, name);
      showMessage('Saved the session\'s ' + (count === 1 ? 'drawing' : count + ' drawings') + ' as ' + name +
                  ' (0001.png' + (count > 1 ? ' to ' + String(count).padStart(4, '0') + '.png' : '') + ')' +
                  (left > 0 ? '; the ' + left + ' drawings after them are not kept by the page, lumivard ' +
                              '--session with --screenshots makes them all.' : '.'));
    }, (error) => showMessage('The drawings could not be saved (' + reasonOf(error) + ').'));
  }

  // ---- The page as an app: its service worker (service_worker.js, which the build makes) keeps
  // the page's files, so that after one visit it starts without a network. A new build brings a
  // new worker, which waits until this page has all it needs before it takes over; the line
  // then says that a reload brings the new build. A browser offers service workers only at a
  // secure address (https://, or this machine's own): elsewhere the page runs as it did, each
  // time from the network.
  function keepForOffline() {
    if (!('serviceWorker' in navigator)) {
      return;
    }
    const fromWorker = navigator.serviceWorker.controller !== null;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (fromWorker) {
        adding = adding.then(() => addToMessage('A new build of the page is installed: reload the page to use it.'));
      }
    });
    // A worker that has installed takes over; one still installing, once it has.
    const takeOver = (worker) => {
      if (worker.state === 'installed') {
        worker.postMessage('take-over');
      } else if (worker.state === 'installing') {
        worker.addEventListener('statechange', () => takeOver(worker), { once: true });
      }
    };
    navigator.serviceWorker.register('service_worker.js').then((registration) => {
      for (const worker of [registration.installing, registration.waiting]) {
        if (worker) {
          takeOver(worker);
        }
      }
      registration.addEventListener('updatefound', () => takeOver(registration.installing));
      // A page the worker served asks the server for a newer build at each visit; without a
      // network there is none to be had.
      if (fromWorker) {
        registration.update().catch(() => {});
      }
    }, (error) => {
      adding = adding.then(() => addToMessage('The page cannot keep itself for use without a network (' +
                                              reasonOf(error) + ').'));
    });
  }

  // ---- The layout

  // The viewport as it is: on a phone window.innerWidth grows with whatever overflows, the root's
  // client width does not; the visual viewport is the part of it that shows.
  function viewportSize() {
    const root = document.documentElement;
    const view = window.visualViewport;
    const height = view ? Math.min(root.clientHeight, view.height * view.scale) : root.clientHeight;
    return { width: root.clientWidth, height: height };
  }

  function pixels(style, ...names) {
    return names.reduce((sum, name) => sum + (parseFloat(style[name]) || 0), 0);
  }

  // The room the display has with the camera's back beside it ('beside'), below it ('below'), or
  // beside it in a column with the page's title, settings and line ('wide').
  function displayRoom(viewport, arrangement) {
    const below = arrangement === 'below';
    const wide = arrangement === 'wide';
    document.body.classList.toggle('wide', wide);
    camera.classList.toggle('below', below);
    const bodyStyle = getComputedStyle(document.body);
    const screenStyle = getComputedStyle(screen);
    const borders = {
      width: pixels(screenStyle, 'borderLeftWidth', 'borderRightWidth'),
      height: pixels(screenStyle, 'borderTopWidth', 'borderBottomWidth'),
    };
    if (wide) {
      const top = screen.getBoundingClientRect().top + window.scrollY;
      const width = viewport.width - pixels(bodyStyle, 'paddingLeft', 'paddingRight', 'columnGap') -
                    pixels(screenStyle, 'marginLeft', 'marginRight') - borders.width -
                    parseFloat(bodyStyle.getPropertyValue('--side-width'));
      const height = viewport.height - top - borders.height - pixels(screenStyle, 'marginBottom') -
                     pixels(bodyStyle, 'paddingBottom');
      return Math.floor(Math.min(width, height * display.width / display.height)) - 1;
    }
    const cameraStyle = getComputedStyle(camera);
    const messageStyle = getComputedStyle(message);
    const backBox = back.getBoundingClientRect();
    const top = camera.getBoundingClientRect().top + window.scrollY;
    const gap = pixels(cameraStyle, below ? 'rowGap' : 'columnGap');
    const frameWidth = pixels(cameraStyle, 'paddingLeft', 'paddingRight') + borders.width;
    const frameHeight = pixels(cameraStyle, 'paddingTop', 'paddingBottom') + borders.height;
    // Below the camera: the message's one line.
    const under = pixels(messageStyle, 'marginTop', 'lineHeight') + pixels(bodyStyle, 'paddingBottom');
    const width = viewport.width - pixels(bodyStyle, 'paddingLeft', 'paddingRight') - frameWidth -
                  (below ? 0 : backBox.width + gap);
    const height = viewport.height - top - frameHeight - under - (below ? backBox.height + gap : 0);
    return Math.floor(Math.min(width, height * display.width / display.height)) - 1;
  }

  // The display at the largest whole magnification that fits (at least 1), its pixels square
  // and sharp; in a viewport too small for 720 x 480, the whole display scaled down smoothly,
  // as the desktop's window does. The camera's back goes beside the display, or below it where
  // that leaves the display larger; and where the display takes a larger whole factor with the
  // back, the title, the settings and the line all beside it, there.
  function fitDisplay() {
    const viewport = viewportSize();
    const beside = displayRoom(viewport, 'beside');
    const below = displayRoom(viewport, 'below');
    const wide = displayRoom(viewport, 'wide');
    const narrow = Math.max(beside, below);
    const widens = Math.floor(wide / display.width) > Math.floor(narrow / display.width);
    document.body.classList.toggle('wide', widens);
    camera.classList.toggle('below', !widens && below > beside);
    const room = widens ? wide : Math.max(narrow, display.width / 8);
    const factor = room >= display.width ? Math.floor(room / display.width) : room / display.width;
    const width = Math.floor(display.width * factor);
    display.style.maxWidth = 'none';
    display.style.width = width + 'px';
    display.style.height = Math.round(width * display.height / display.width) + 'px';
    display.classList.toggle('smooth', factor < 1);
  }

  // ---- Input

  // The browser's key values by the names of the program's keyboard table: the arrows without
  // "Arrow", a letter as its capital, the others as they are ("Escape"). What each key does is
  // the table's.
  function keyboardName(key) {
    if (key.startsWith('Arrow')) {
      return key.slice('Arrow'.length);
    }
    return key.length === 1 ? key.toUpperCase() : key;
  }

  function onKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) {
      return;
    }
    // A settings control keeps its own keys.
    if (event.target.closest && event.target.closest('select, input')) {
      return;
    }
    const name = keyboardName(event.key);
    if (program.keyboardSwitchesLanguage(name)) {
      event.preventDefault();
      if (!event.repeat) {
        chooseLanguage(program.switchedLanguage(Number(languageSelect.value)));
      }
      return;
    }
    const word = program.keyboardWord(name);
    if (word !== 0) {
      // A held key comes again and again, as the camera's buttons repeat.
      event.preventDefault();
      pressWord(word);
    }
  }

  // A camera's button held down repeats, as a held key does: one press at once, more after a
  // pause while it stays down. The timers live only while a button is held. A pointer never
  // gives the button the focus, so the window's keys keep working after a click.
  const RepeatDelayMs = 400;
  const RepeatIntervalMs = 100;
  function holdable(button) {
    let timer = null;
    const release = () => {
      clearTimeout(timer);
      clearInterval(timer);
      timer = null;
      button.classList.remove('held');
    };
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) {
        return;
      }
      release();
      button.classList.add('held');
      pressKey(button.dataset.key);
      timer = setTimeout(() => {
        timer = setInterval(() => pressKey(button.dataset.key), RepeatIntervalMs);
      }, RepeatDelayMs);
    });
    for (const end of ['pointerup', 'pointerleave', 'pointercancel']) {
      button.addEventListener(end, release);
    }
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('contextmenu', (event) => event.preventDefault());
    // Enter or Space on a focused button: a click that no pointer made.
    button.addEventListener('click', (event) => {
      if (event.detail === 0) {
        pressKey(button.dataset.key);
      }
    });
  }

  // A model chosen starts the program again, as on another camera. Stepping through the list
  // with the keyboard only shows the model; Enter, or leaving the list, starts it.
  function chooseModel() {
    modelPending = false;
    modelSelect.blur();
    run();
    showMessage('Model ' + modelLabel(Number(modelSelect.value)) + '. The camera started again with it.');
  }

  function wireModel() {
    modelSelect.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        if (modelPending) {
          event.preventDefault();
          chooseModel();
        }
        return;
      }
      // The select's own step follows this event at once, before any timer.
      modelKeyStep = true;
      setTimeout(() => { modelKeyStep = false; }, 0);
    });
    modelSelect.addEventListener('change', () => {
      if (modelKeyStep) {
        modelPending = true;
        showMessage('Model ' + modelLabel(Number(modelSelect.value)) + ': Enter starts the camera with it.');
        return;
      }
      chooseModel();
    });
    modelSelect.addEventListener('blur', () => {
      if (modelPending) {
        chooseModel();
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
    document.getElementById('copy-picture').addEventListener('click', copyPicture);
    document.getElementById('save-session').addEventListener('click', saveSession);
    document.getElementById('copy-link').addEventListener('click', copyLink);
    document.getElementById('save-drawings').addEventListener('click', saveDrawings);
    const sessionInput = document.getElementById('session-file');
    sessionInput.addEventListener('change', () => {
      const file = sessionInput.files[0];
      if (file) {
        openSession(file).finally(() => {
          sessionInput.value = '';
        });
      }
    });
    removeButton.addEventListener('click', () => {
      adding = adding.then(removePhotos);
    });
    wireModel();
    languageSelect.addEventListener('change', () => {
      languageSelect.blur();
      chooseLanguage(Number(languageSelect.value));
    });
    photoInput.addEventListener('change', () => {
      addPhotos(photoInput.files).finally(() => {
        photoInput.value = '';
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
    message.addEventListener('click', () => message.classList.toggle('whole'));
    window.addEventListener('resize', fitDisplay);
    if (window.visualViewport) {
      window.visualViewport.addEventListener('resize', fitDisplay);
    }
  }

  // The wasm could not be had or started. The loader reports some of its failures by aborting,
  // others only as a promise nobody waited for.
  function notStarted(what) {
    if (!page.ready) {
      showMessage('The camera could not start (' + what + '); serve the page with scripts/serve-web.sh.');
    }
  }
  Module.onAbort = notStarted;
  window.addEventListener('unhandledrejection', (event) => {
    notStarted(reasonOf(event.reason));
  });

  Module.onRuntimeInitialized = function () {
    const number = (name, args) => cwrap(name, 'number', args || []);
    const switchesLanguage = cwrap('LumivardKeyboardSwitchesLanguage', 'number', ['string']);
    const looksLikeSession = cwrap('LumivardLooksLikeSession', 'number', ['string']);
    program = {
      start: cwrap('LumivardStart', null, ['string', 'string', 'number', 'number', 'number']),
      setCardNote: cwrap('LumivardSetCardNote', null, ['string']),
      loadSession: cwrap('LumivardLoadSession', 'number', ['string']),
      loadKeyScript: cwrap('LumivardLoadKeyScript', 'number', ['string', 'number', 'number']),
      loadLink: cwrap('LumivardLoadLink', 'number', ['string']),
      loadError: cwrap('LumivardLoadError', 'string', []),
      looksLikeSession: (text) => looksLikeSession(text) === 1,
      loadedModel: number('LumivardLoadedModel'),
      loadedLanguage: number('LumivardLoadedLanguage'),
      startReplay: cwrap('LumivardStartReplay', 'number', ['string', 'string', 'number']),
      replayNote: cwrap('LumivardReplayNote', 'string', []),
      replayPass: number('LumivardReplayPass'),
      replayPassesRun: number('LumivardReplayPassesRun'),
      replayPassTotal: number('LumivardReplayPassTotal'),
      stopReplay: cwrap('LumivardStopReplay', null, []),
      running: number('LumivardRunning'),
      passFrameCount: number('LumivardPassFrameCount'),
      passFrame: number('LumivardPassFrame', ['number']),
      sessionText: cwrap('LumivardSessionText', 'string', []),
      sessionLink: cwrap('LumivardSessionLink', 'string', []),
      sessionCard: cwrap('LumivardSessionCard', 'string', []),
      language: number('LumivardLanguage'),
      press: number('LumivardPress', ['number']),
      status: number('LumivardStatus'),
      pixels: number('LumivardPixels'),
      setLanguage: cwrap('LumivardSetLanguage', null, ['number']),
      takeTrace: cwrap('LumivardTakeTrace', 'string', []),
      passes: number('LumivardPasses'),
      modelCode: number('LumivardModelCode', ['number']),
      modelCocUnits: number('LumivardModelCocUnits', ['number']),
      modelRestricted: (code) => _LumivardModelRestricted(code) === 1,
      modelDemo: (code) => _LumivardModelDemo(code) === 1,
      isRussian: (code) => _LumivardIsRussian(code) === 1,
      parseCode: cwrap('LumivardParseCode', 'number', ['string']),
      photoValues: cwrap('LumivardPhotoValues', 'number', ['string', 'string']),
      drawings: number('LumivardDrawings'),
      screenTextCount: number('LumivardScreenTextCount'),
      screenText: cwrap('LumivardScreenText', 'string', ['number']),
      screenLanguage: number('LumivardScreenLanguage'),
      selectedText: cwrap('LumivardSelectedText', 'string', []),
      screenName: cwrap('LumivardScreenName', 'string', []),
      shownPhoto: cwrap('LumivardShownPhotoName', 'string', []),
      modelCount: _LumivardModelCount(),
      defaultModel: _LumivardDefaultModel(),
      defaultLanguage: _LumivardDefaultLanguage(),
      englishLanguage: _LumivardEnglishLanguage(),
      russianLanguage: _LumivardRussianLanguage(),
      photoListSize: _LumivardPhotoListSize(),
      photoFolder: cwrap('LumivardPhotoFolder', 'string', [])(),
      photoName: cwrap('LumivardPhotoName', 'string', ['number']),
      photoDosPath: cwrap('LumivardPhotoDosPath', 'string', ['number']),
      lastPhotoNumber: _LumivardLastPhotoNumber(),
      keyboardWord: cwrap('LumivardKeyboardWord', 'number', ['string']),
      keyboardSwitchesLanguage: (name) => switchesLanguage(name) === 1,
      switchedLanguage: number('LumivardSwitchedLanguage', ['number']),
    };
    // The keys as the program's keyboard table names them.
    document.getElementById('keys').textContent = 'Keys: ' + cwrap('LumivardKeyboardSummary', 'string', [])() + '.';
    const keyWord = cwrap('LumivardKeyWord', 'number', ['string']);
    for (const button of document.querySelectorAll('[data-key]')) {
      keyWords[button.dataset.key] = keyWord(button.dataset.key);
    }
    display.width = _LumivardDisplayWidth();
    display.height = _LumivardDisplayHeight();
    FS.mkdir(CardRoot);
    useSampleCard();
    fillSettings();
    const notes = applyQuery();
    showRemoveButton();
    fitDisplay();
    wire();
    // An address that holds a session replays it on the sample card; the photos the browser
    // keeps then stay kept, out of the camera, until a visit without one.
    const replayed = replayAddress();
    if (!replayed) {
      run();
    }
    page.firstScreenMs = performance.now();
    page.ready = true;
    // The kept photos come back after the first screen, before any set the user adds.
    adding = adding.then(() => (replayed ? setKeptAside(notes) : takeBackPhotos(notes)));
    keepForOffline();
  };
})();
