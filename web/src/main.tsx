import './styles.css';
import { startFrontEnd } from './shell/startFrontEnd';

void startFrontEnd();
