// Shown until the front end is built: names the view the window was opened for.
const view = new URLSearchParams(location.search).get('window') ?? 'launcher';
document.getElementById('root').textContent = `tavik ${view}`;
if (view === 'annotate') import('./AnnotateWindow-placeholder.js');
