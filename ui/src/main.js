// Entry of the page's script: builds the frame inside div#app.
import { startPage } from './frame.js';

startPage(document.getElementById('app'));
